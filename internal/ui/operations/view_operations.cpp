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

QWidget* buildOperationsView(uiState& ui) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* selectorRow = new QHBoxLayout;
    selectorRow->addWidget(new QLabel("Operation:"));
    auto* selector = new QComboBox;
    selector->setObjectName("ops.selector");
    selector->addItems({"Kubernetes Resources", "Talos Nodes", "Pod Tools", "Manifest Editor",
                        "Multi-Cluster Sync"});
    fitItems(selector);
    // Restored before the change handler exists, so building writes no session key.
    const std::int64_t saved = ui.session.OperationsSubView;
    if (saved >= 0 && saved <= 4) selector->setCurrentIndex(int(saved));
    selectorRow->addWidget(selector);
    selectorRow->addStretch(1);
    layout->addLayout(selectorRow);

    auto* pages = new QStackedWidget;
    pages->setObjectName("ops.pages");
    QWidget* (*const builders[])(uiState&) = {k8s::buildK8sOpsView, talos::buildTalosOpsView,
                                              podtools::buildPodOpsView, buildManifestView,
                                              buildMultiClusterSyncView};
    for (auto build : builders) pages->addWidget(build(ui));
    // The pages take the spare height, so the output row keeps its buttons beside the box.
    layout->addWidget(pages, 1);

    QPlainTextEdit* output = ui.opsOutput;

    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(output);
    auto* buttons = new QVBoxLayout;
    auto* copy = new QPushButton("Copy");
    copy->setObjectName("ops.copy");
    copy->setToolTip("Copy output to clipboard");
    copy->setMaximumWidth(60);
    auto* save = new QPushButton("Save");
    save->setObjectName("ops.save");
    save->setToolTip("Save output to file");
    save->setMaximumWidth(60);
    buttons->addWidget(copy);
    buttons->addWidget(save);
    buttons->addStretch(1);
    outputRow->addLayout(buttons);
    layout->addLayout(outputRow);

    uiState* self = &ui;
    QObject::connect(copy, &QPushButton::clicked, output, [self, output] {
        copyToClipboard(output->toPlainText().toStdString());
        self->setStatus("Output copied to clipboard");
    });
    QObject::connect(save, &QPushButton::clicked, output, [self, output] {
        (void)saveTextToFile(*self, self->win, output->toPlainText().toStdString(), "output.txt");
    });
    QObject::connect(selector, &QComboBox::currentIndexChanged, pages, [self, pages](int i) {
        pages->setCurrentIndex(i);
        self->session.OperationsSubView = i;
    });

    ui.opsSelector = selector;
    ui.opsSubStack = pages;
    pages->setCurrentIndex(selector->currentIndex());
    return page;
}

}  // namespace ui::operations
