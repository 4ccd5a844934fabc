#include "IdentifyDialog.h"

// lib
#include "processor/ProcessorDatabase.h"

// Qt
#include <QDialogButtonBox>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

// Std
#include <algorithm>

namespace orvane {
namespace {

QString FromBytes(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

IdentifyDialog::IdentifyDialog(Identification found, QWidget *parent)
    : QDialog(parent), found_(std::move(found))
{
    setObjectName(QLatin1String(IdentifyNames::Dialog));
    setWindowTitle(QStringLiteral("Identify"));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("Families: program words no instruction matches, words outside their "
                       "memory"),
        this));
    families_ = new QListWidget(this);
    families_->setObjectName(QLatin1String(IdentifyNames::Families));
    families_->setFont(fixed);
    for (const FamilyRank &rank : found_.families) {
        families_->addItem(FromBytes(FormatFamilyRank(rank)));
    }
    layout->addWidget(families_);

    layout->addWidget(new QLabel(
        found_.loadedWords == 0
            ? QStringLiteral("No words loaded, so no processor to name.")
            : QStringLiteral("Processors whose memory holds every loaded word, best fit first:"),
        this));
    processors_ = new QListWidget(this);
    processors_->setObjectName(QLatin1String(IdentifyNames::Processors));
    processors_->setFont(fixed);
    // The parts of the same map are as good a fit as the line's first part:
    // each gets a line of its own under it, so that it can be chosen.
    for (std::size_t i = 0; i < found_.processors.size(); ++i) {
        const ProcessorCandidate &candidate = found_.processors[i];
        ProcessorCandidate shown = candidate; // its own line names the same map
        shown.sameMap.clear();
        processors_->addItem(FromBytes(FormatCandidate(shown)));
        rows_.push_back({i, candidate.name});
        for (const std::string &same : candidate.sameMap) {
            processors_->addItem(QStringLiteral("    %1  (same map as %2)")
                                     .arg(FromBytes(same), FromBytes(candidate.name)));
            rows_.push_back({i, same});
        }
    }
    layout->addWidget(processors_, 1);
    if (!found_.dataNote.empty()) {
        // Parts whose data files were refused are missing from the list:
        // say which file and why, so the list is not taken as complete.
        auto *note = new QLabel(FromBytes(found_.dataNote), this);
        note->setObjectName(QLatin1String(IdentifyNames::DataNote));
        note->setWordWrap(true);
        note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(note);
    }

    // One choice at a time: a processor line or a family line.
    connect(families_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) {
            processors_->setCurrentRow(-1);
        }
    });
    connect(processors_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) {
            families_->setCurrentRow(-1);
        }
    });
    // The best fit is the likely answer: chosen from the start, and its list
    // takes the focus, so that the family list does not take a line of its
    // own on getting the focus.
    if (processors_->count() > 0) {
        processors_->setCurrentRow(0);
        processors_->setFocus();
    }
    connect(families_, &QListWidget::itemActivated, this, &QDialog::accept);
    connect(processors_, &QListWidget::itemActivated, this, &QDialog::accept);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Wide enough for the longest processor line, as far as the screen lets it.
    const int lines = std::max(processors_->sizeHintForColumn(0), families_->sizeHintForColumn(0));
    int width =
        std::max(560, lines + 2 * processors_->frameWidth() +
                          processors_->verticalScrollBar()->sizeHint().width() +
                          layout->contentsMargins().left() + layout->contentsMargins().right() + 8);
    if (const QScreen *shown =
            parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        width = std::min(width, shown->availableGeometry().width() * 9 / 10);
    }
    resize(width, 420);
}

std::string IdentifyDialog::ChosenFamily() const
{
    const int processor = processors_->currentRow();
    if (processor >= 0 && static_cast<std::size_t>(processor) < rows_.size()) {
        return found_.processors[rows_[static_cast<std::size_t>(processor)].candidate].family;
    }
    const int family = families_->currentRow();
    if (family >= 0 && static_cast<std::size_t>(family) < found_.families.size()) {
        return std::string(found_.families[static_cast<std::size_t>(family)].family);
    }
    return {};
}

std::string IdentifyDialog::ChosenProcessor() const
{
    const int processor = processors_->currentRow();
    if (processor < 0 || static_cast<std::size_t>(processor) >= rows_.size()) {
        return {};
    }
    std::string name = rows_[static_cast<std::size_t>(processor)].name;
    if (name.rfind("any ", 0) == 0) {
        return {}; // the map of a core, where there is no processor data
    }
    // The processor box takes part numbers as users type them.
    if (name.rfind("PIC", 0) == 0) {
        name.erase(0, 3);
    }
    return name;
}

bool IdentifyImage(QWidget *parent, WindowOperations &window, const ProgramMemory &memory,
                   const std::function<int(IdentifyDialog &)> &run)
{
    IdentifyDialog dialog(Identify(memory, *ProcessorDatabase::Installed()), parent);
    const int result = run ? run(dialog) : dialog.exec();
    if (result != QDialog::Accepted) {
        return false;
    }
    const std::string family = dialog.ChosenFamily();
    if (family.empty()) {
        return false;
    }
    window.SetText(TextBox::Family, family);
    const std::string processor = dialog.ChosenProcessor();
    if (!processor.empty()) {
        window.SetText(TextBox::Processor, processor);
    }
    return true;
}

} // namespace orvane
