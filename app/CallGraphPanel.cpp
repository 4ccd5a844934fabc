/*
 * Shows a call tree for the function around the caret, reading callers and callees from a shared
 * model. showFunctionAt finds the function and rebuilds the top level: callers, calls, and jumps
 * when there are any. Deeper levels are added lazily by fillBranch when a node is expanded, using
 * the direction stored on the item. Each function node carries its entry, its direction and a
 * filled flag in item data roles, and activating a node emits its entry. setModel resets all of
 * this state.
 */
#include "CallGraphPanel.h"

// Qt
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

// Std
#include <utility>

namespace orvane {
namespace {

// Item data: the function's entry, which way its branch grows, and whether
// the branch has been filled.
constexpr int EntryRole = Qt::UserRole;
constexpr int DirectionRole = Qt::UserRole + 1;
constexpr int FilledRole = Qt::UserRole + 2;

[[nodiscard]] QString AddressText(std::uint32_t address)
{
    // Writes the address as upper-case hex padded to at least four digits: 48 gives 0x0030, and
    // wider addresses keep all their digits.
    return QStringLiteral("0x") +
           QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

CallGraphPanel::CallGraphPanel(QWidget *parent) : QDockWidget(QStringLiteral("Call Graph"), parent)
{
    auto *panel = new QWidget(this);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 4, 4, 4);
    header_ = new QLabel(panel);
    header_->setObjectName(QStringLiteral("CallGraphHeader"));
    header_->setWordWrap(true);
    header_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tree_ = new QTreeWidget(panel);
    tree_->setObjectName(QStringLiteral("CallGraphTree"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    layout->addWidget(header_);
    layout->addWidget(tree_);
    setWidget(panel);
    connect(tree_, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem *item) { fillBranch(item); });
    connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        const QVariant entry = item->data(0, EntryRole);
        // Only function nodes carry an entry; the group headings have none, so activating them
        // does nothing.
        if (entry.isValid()) {
            emit functionActivated(entry.toUInt());
        }
    });
    // Starting with no model gives the header its no-call-graph text.
    setModel(nullptr);
}

void CallGraphPanel::setModel(std::shared_ptr<const ProgramModel> model)
{
    model_ = std::move(model);
    shown_.reset();
    outside_ = false;
    tree_->clear();
    header_->setText(headerText());
}

QString CallGraphPanel::functionText(std::uint32_t entry) const
{
    // When no function starts at the entry, a label name is used instead; when neither gives a
    // name, the bare address is shown.
    const ModelFunction *function = model_->FunctionAt(entry);
    const std::string_view name =
        function != nullptr ? std::string_view(function->name) : model_->LabelNameAt(entry);
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return text.isEmpty() ? AddressText(entry)
                          : QStringLiteral("%1  %2").arg(text, AddressText(entry));
}

QString CallGraphPanel::headerText() const
{
    if (model_ == nullptr) {
        return QStringLiteral("No call graph: list a 12- or 14-bit file with View > Symbolic "
                              "Listing.");
    }
    if (!shown_.has_value()) {
        return outside_ ? QStringLiteral("The caret's word lies in no function.")
                        : QStringLiteral("Put the caret in a function.");
    }
    // shown_ is set only from a function found in the model, so the lookup here is dereferenced
    // unchecked. setModel clears shown_, so a new model is never asked for an old entry.
    const ModelFunction &function = *model_->FunctionAt(*shown_);
    // A glance, not a list: a function called from everywhere names the
    // first few, and the tree has them all.
    constexpr std::size_t Named = 8;
    QStringList callers;
    for (std::size_t i = 0; i < function.callers.size() && i < Named; ++i) {
        const std::uint32_t caller = function.callers[i];
        const ModelFunction *from = model_->FunctionAt(caller);
        callers << (from != nullptr && !from->name.empty() ? QString::fromStdString(from->name)
                                                           : AddressText(caller));
    }
    if (function.callers.size() > Named) {
        // With 10 callers, 8 are named and "and 2 more" follows.
        callers << QStringLiteral("and %1 more").arg(function.callers.size() - Named);
    }
    QString text = functionText(*shown_);
    text += callers.isEmpty()
                ? QStringLiteral(": called from nowhere (a root)")
                : QStringLiteral(": called from %1").arg(callers.join(QStringLiteral(", ")));
    if (function.recursive) {
        text += QStringLiteral("; recursive");
    }
    return text;
}

void CallGraphPanel::showFunctionAt(std::uint32_t address)
{
    if (model_ == nullptr) {
        return;
    }
    // An address at or beyond the model's size counts as lying in no function.
    const ModelFunction *function =
        address < model_->Size() ? model_->FunctionContaining(address) : nullptr;
    const std::optional<std::uint32_t> entry =
        function != nullptr ? std::optional<std::uint32_t>(function->entry) : std::nullopt;
    outside_ = function == nullptr;
    // Nothing is rebuilt when the same function is asked for again, or when the caret stays
    // outside functions and the tree is already empty. Only the header is refreshed, since
    // outside_ may have changed.
    if (entry == shown_ && (entry.has_value() || tree_->topLevelItemCount() == 0)) {
        header_->setText(headerText());
        return;
    }
    shown_ = entry;
    tree_->clear();
    header_->setText(headerText());
    if (function == nullptr) {
        return;
    }
    auto *callers = new QTreeWidgetItem(
        tree_, {QStringLiteral("Called from (%1)").arg(function->callers.size())});
    addFunctions(callers, function->callers, Direction::Callers);
    auto *calls =
        new QTreeWidgetItem(tree_, {QStringLiteral("Calls (%1)").arg(function->callees.size())});
    addFunctions(calls, function->callees, Direction::Callees);
    if (!function->jumpsTo.empty()) {
        auto *jumps = new QTreeWidgetItem(
            tree_, {QStringLiteral("Jumps to (%1)").arg(function->jumpsTo.size())});
        // Jump targets grow further along callees, in the same way as calls.
        addFunctions(jumps, function->jumpsTo, Direction::Callees);
    }
    // Opening the headings fills nothing, because fillBranch returns on items that carry no entry.
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        tree_->topLevelItem(i)->setExpanded(true);
    }
}

void CallGraphPanel::addFunctions(QTreeWidgetItem *parent,
                                  const std::vector<std::uint32_t> &entries, Direction direction)
{
    for (const std::uint32_t entry : entries) {
        auto *item = new QTreeWidgetItem(parent, {functionText(entry)});
        item->setData(0, EntryRole, entry);
        item->setData(0, DirectionRole, static_cast<int>(direction));
        const ModelFunction *function = model_->FunctionAt(entry);
        // A node gets an expand arrow only when its function has more functions in the same
        // direction.
        const bool more =
            function != nullptr && !(direction == Direction::Callers ? function->callers.empty()
                                                                     : function->callees.empty());
        // Filled when opened: a recursion has no end, and a large program
        // would cost its whole graph at every move of the caret.
        item->setChildIndicatorPolicy(more ? QTreeWidgetItem::ShowIndicator
                                           : QTreeWidgetItem::DontShowIndicator);
    }
}

void CallGraphPanel::fillBranch(QTreeWidgetItem *item)
{
    const QVariant entry = item->data(0, EntryRole);
    // The filled flag makes any later expansion a no-op, so collapsing and reopening a node does
    // not add its children twice.
    if (model_ == nullptr || !entry.isValid() || item->data(0, FilledRole).toBool()) {
        return;
    }
    // The node is marked filled before the lookup, so an entry with no function is not looked up
    // again.
    item->setData(0, FilledRole, true);
    const ModelFunction *function = model_->FunctionAt(entry.toUInt());
    if (function == nullptr) {
        return;
    }
    const auto direction = static_cast<Direction>(item->data(0, DirectionRole).toInt());
    addFunctions(item, direction == Direction::Callers ? function->callers : function->callees,
                 direction);
}

} // namespace orvane
