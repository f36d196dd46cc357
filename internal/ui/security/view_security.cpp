// The Security view: security resources with status, details and actions, and certificate expiry.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <fmt/format.h>

#include "core/app.h"
#include "ui/common/audited_read.h"
#include "ui/common/helpers.h"
#include "ui/common/record_list.h"
#include "ui/common/resource_list_pane.h"
#include "ui/common/security_types.h"
#include "ui/common/widget_rows.h"
#include "ui/security/cert_marks.h"
#include "ui/security/view_security.h"
#include "ui/state/ui_state.h"

namespace ui::security {

namespace {

ResourceListPane* buildResources(uiState& ui) {
    ResourcePaneSpec spec;
    spec.area = "security";
    spec.types = securityTypes();
    spec.clusterScoped = {"clusterroles", "clusterrolebindings", "clusterissuers"};
    spec.nsPlaceholder = "namespace";
    spec.loadFailedPrefix = "Security resource load failed";
    spec.yamlLoadedText = "Security resource YAML loaded into editor";
    spec.namespaceKey = &Session::SecurityNamespace;
    spec.splitterKey = &Session::SecuritySplitter;
    spec.typeKey = &Session::SecurityResourceType;
    spec.filterKey = &Session::SecurityFilter;
    spec.labelsKey = &Session::SecurityLabelSelector;
    spec.detailsHead = [](const std::string& type, const std::string& name, const std::string& ns,
                          bool cluster) {
        return fmt::format("Resource: {}\nName: {}\nScope: {}\nNamespace: {}", type, name,
                           cluster ? "cluster-scoped" : "namespace-scoped", cluster ? "" : ns);
    };
    ResourceListPane* pane = ResourceListPane::build(ui, std::move(spec));

    auto onCurrent = [pane,
                      &ui](const std::function<void(const std::string&, const std::string&)>& fn) {
        return [pane, &ui, fn] {
            std::string name = selectedItemName(pane->itemList);
            if (pane->currentType.empty() || name.empty()) {
                ui.setStatus("Select a security resource");
                return;
            }
            fn(name, pane->fieldNamespace());
        };
    };
    pane->addAction("Fetch YAML", "",
                    onCurrent([pane](auto& n, auto& ns) { pane->fetchYaml(n, ns); }));
    pane->addAction("Describe", "Show a describe-style view with YAML and events",
                    onCurrent([pane](auto& n, auto& ns) { pane->describe(n, ns); }));
    pane->addAction("Delete", "", onCurrent([pane](auto& n, auto& ns) {
                        pane->deleteObject(n, ns, "Delete cancelled", "Delete failed");
                    }))
        ->setStyleSheet("color: #c00000;");
    installItemMenu(ui, pane->itemList, [pane](const std::string& name) {
        std::vector<MenuEntry> m;
        if (pane->currentType.empty()) return m;
        const std::string ns = pane->fieldNamespace();  // once for every entry of this menu
        m.push_back({"Fetch YAML", [=] { pane->fetchYaml(name, ns); }});
        m.push_back({"Describe", [=] { pane->describe(name, ns); }});
        m.push_back({"Events", [=] { pane->events(name, ns); }});
        m.push_back({"Copy Name", [=] { pane->copyName(name); }});
        m.push_back({"", nullptr});
        m.push_back(
            {"Delete", [=] { pane->deleteObject(name, ns, "Delete cancelled", "Delete failed"); }});
        return m;
    });
    return pane;
}

QWidget* buildCertificates(uiState& ui) {
    auto* page = new QWidget;
    page->setObjectName("security.certificates");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    auto* row = new QHBoxLayout;
    auto* load = new QPushButton("Load Certificates");
    load->setToolTip("Fetch cert-manager Certificate expiry status");
    auto* filter = new QComboBox;
    filter->setObjectName("security.certFilter");
    filter->addItems({"All", "Expiring \u22647 days", "Expiring \u226430 days"});
    fitItems(filter);
    auto* exportButton = new QPushButton("Export JSON");
    row->addWidget(load);
    row->addWidget(new QLabel("Filter"));
    row->addWidget(filter);
    row->addWidget(exportButton);
    row->addStretch(1);
    layout->addLayout(row);
    auto* list = new QListWidget;
    list->setObjectName("security.certList");
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* details = new QPlainTextEdit;
    details->setObjectName("security.certDetails");
    details->setReadOnly(true);
    details->setMaximumHeight(120);
    layout->addWidget(list);
    layout->addWidget(details);

    auto certs = std::make_shared<RecordList<kube::CertInfo>>(list, [](const kube::CertInfo& c) {
        return ListRow{certRowText(c), ""};
    });
    auto keep = [filter] {
        std::string f = filter->currentText().toStdString();
        return [f](const kube::CertInfo& c) { return certPassesFilter(c, f); };
    };
    auto shown = [&ui, list] {
        ui.setStatus(fmt::format("Showing {} certificates", list->count()));
    };
    auto render = [certs, keep, shown] {
        certs->redraw(keep());
        shown();
    };
    QObject::connect(load, &QPushButton::clicked, [&ui, certs, keep, shown] {
        auto sorted = auditedRead(ui, "ui.security.certificates", "Certificate load failed",
                                  ui.app->KubeCertificateInfo(ui.ctx, ""));
        if (!sorted) return;
        sortCertsByDaysLeft(*sorted);
        certs->setRecords(std::move(*sorted), keep());
        shown();
    });
    QObject::connect(filter, &QComboBox::currentIndexChanged, [render](int) { render(); });
    QObject::connect(list, &QListWidget::currentRowChanged, [certs, details](int r) {
        if (const auto* c = certs->at(r))
            details->setPlainText(QString::fromStdString(certDetailsText(*c)));
    });
    QObject::connect(exportButton, &QPushButton::clicked, [&ui, list] {
        copyToClipboard(exportListToJSON(list, "certificates"));
        ui.setStatus("Certificates exported to clipboard");
    });
    return page;
}

}  // namespace

QWidget* buildSecurityView(uiState& ui) {
    auto* top = new QWidget;
    top->setObjectName("security.view");
    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* tabs = new QTabWidget;
    tabs->setObjectName("security.tabs");
    layout->addWidget(tabs);

    ResourceListPane* pane = buildResources(ui);
    pane->page->layout()->setContentsMargins(12, 12, 12, 12);
    ui.securityNsField = pane->nsField;
    ui.securitySplitter = pane->splitter;
    ui.securityRefresh = [pane] { pane->load(); };
    pane->start();
    tabs->addTab(pane->page, "Resources");
    tabs->addTab(buildCertificates(ui), "Certificates");
    return top;
}

}  // namespace ui::security
