#pragma once

// lib
#include "analysis/ProgramModel.h"

// Qt
#include <QDockWidget>

// Std
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane {

// The call graph of the function the caret is in, as a tree: the functions
// that call it (and, opened, theirs) and the functions it calls (and theirs).
// A branch is filled when it is opened, so a recursion or a large program
// costs only what the user looks at. The header says at a glance where the
// function is called from.
class CallGraphPanel : public QDockWidget {
    Q_OBJECT

public:
    explicit CallGraphPanel(QWidget *parent = nullptr);

    // The model whose functions the panel shows; null: none (the panel
    // empties). Shared, as the window lists again while the panel shows.
    void setModel(std::shared_ptr<const ProgramModel> model);
    // Shows the function holding the word; the tree is made again only when
    // that is another function than the one shown.
    void showFunctionAt(std::uint32_t address);
    // The entry of the function shown, if any.
    [[nodiscard]] std::optional<std::uint32_t> shownFunction() const { return shown_; }
    // "func_0008 (0x0008) called from main, isr", or why there is no graph.
    [[nodiscard]] QString headerText() const;
    [[nodiscard]] QTreeWidget *tree() const { return tree_; }

signals:
    // A function of the tree was chosen (Enter or double-click): its entry.
    void functionActivated(std::uint32_t entry);

private:
    enum class Direction { Callers, Callees };
    void fillBranch(QTreeWidgetItem *item);
    void addFunctions(QTreeWidgetItem *parent, const std::vector<std::uint32_t> &entries,
                      Direction direction);
    [[nodiscard]] QString functionText(std::uint32_t entry) const;

    std::shared_ptr<const ProgramModel> model_;
    std::optional<std::uint32_t> shown_;
    bool outside_ = false; // the last word asked for lies in no function
    QLabel *header_ = nullptr;
    QTreeWidget *tree_ = nullptr;
};

} // namespace orvane
