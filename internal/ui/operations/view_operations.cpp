// The Operations view: the sub-view selector, the five sub-view pages and the shared output box.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/common/helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/operations/k8s/view_k8s_ops.h"
#include "ui/operations/podtools/view_pod_ops.h"
#include "ui/operations/talos/view_talos_ops.h"
#include "ui/operations/view_manifest.h"
#include "ui/operations/view_multicluster.h"
#include "ui/operations/view_operations.h"
#include "ui/state/ui_state.h"

namespace ui::operations {
namespace {

// OperationsFrame holds the sub-view pages and the shared output box its handlers use.
struct OperationsFrame {
    uiState& ui;
    QStackedWidget* pages = nullptr;
    // This is the box of ui.opsOutput, set by the builder and not created here, so copy and save
    // act on whatever text it holds at the click.
    QPlainTextEdit* output = nullptr;

    explicit OperationsFrame(uiState& state) : ui(state) {}

    void copyOutput() {
        copyToClipboard(output->toPlainText().toStdString());
        ui.setStatus("Output copied to clipboard");
    }

    void saveOutput() {
        (void)saveTextToFile(ui, ui.win, output->toPlainText().toStdString(), "output.txt");
    }

    // The selector's index serves unchanged as page index and as the saved session value, so the
    // three must keep one numbering.
    void select(int i) {
        pages->setCurrentIndex(i);
        ui.session.OperationsSubView = i;
    }
};

}  // namespace

QWidget* buildOperationsView(uiState& ui) {
    auto* page = new QWidget;
    auto* f = ownedBy(page, new OperationsFrame(ui));

    auto* selector = new QComboBox;
    selector->setObjectName("ops.selector");
    // The order must match the builders array below, and the saved session number counts in it
    // too: 3 is "Manifest Editor" here and buildManifestView there. Moving an entry changes which
    // sub-view a saved number opens.
    selector->addItems({"Kubernetes Resources", "Talos Nodes", "Pod Tools", "Manifest Editor",
                        "Multi-Cluster Sync"});
    fitItems(selector);
    // Restored before the change handler exists, so building writes no session key.
    const std::int64_t saved = ui.session.OperationsSubView;
    // The range is checked on the 64-bit value before it is narrowed to int. A value outside 0 to
    // 4 leaves the selector at its first entry, and the upper bound must grow with the list.
    if (saved >= 0 && saved <= 4) selector->setCurrentIndex(int(saved));

    f->pages = new QStackedWidget;
    f->pages->setObjectName("ops.pages");
    QWidget* (*const builders[])(uiState&) = {k8s::buildK8sOpsView, talos::buildTalosOpsView,
                                              podtools::buildPodOpsView, buildManifestView,
                                              buildMultiClusterSyncView};
    // All five pages are built here, not on first use, and each gets its place in the array as its
    // index in the stack.
    for (auto build : builders) f->pages->addWidget(build(ui));

    f->output = ui.opsOutput;
    auto* copy = new QPushButton("Copy");
    copy->setObjectName("ops.copy");
    copy->setToolTip("Copy output to clipboard");
    copy->setMaximumWidth(60);
    auto* save = new QPushButton("Save");
    save->setObjectName("ops.save");
    save->setToolTip("Save output to file");
    save->setMaximumWidth(60);

    QObject::connect(copy, &QPushButton::clicked, f->output, [f] { f->copyOutput(); });
    QObject::connect(save, &QPushButton::clicked, f->output, [f] { f->saveOutput(); });
    // Connected only after the restore above, so from here on a change of the selector reaches
    // both the stack and the session.
    QObject::connect(selector, &QComboBox::currentIndexChanged, f->pages,
                     [f](int i) { f->select(i); });

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* selectorRow = new QHBoxLayout;
    selectorRow->addWidget(new QLabel("Operation:"));
    selectorRow->addWidget(selector);
    selectorRow->addStretch(1);
    layout->addLayout(selectorRow);
    // The pages take the spare height, so the output row keeps its buttons beside the box.
    layout->addWidget(f->pages, 1);
    auto* outputRow = new QHBoxLayout;
    // Through this layout the shared box becomes a child of page, which then owns it.
    outputRow->addWidget(f->output);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(copy);
    buttons->addWidget(save);
    buttons->addStretch(1);
    outputRow->addLayout(buttons);
    layout->addLayout(outputRow);

    ui.opsSelector = selector;
    ui.opsSubStack = f->pages;
    // The restore ran before select() was connected, so the stack still shows page 0. Without this
    // line a saved 2 would show "Pod Tools" in the selector above the Kubernetes page.
    f->pages->setCurrentIndex(selector->currentIndex());
    return page;
}

}  // namespace ui::operations
