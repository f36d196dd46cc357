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

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/app.h"
#include "ui/common/audited_read.h"
#include "ui/common/colour_marks.h"
#include "ui/common/helpers.h"
#include "ui/common/record_list.h"
#include "ui/common/resource_list_actions.h"
#include "ui/common/resource_list_pane.h"
#include "ui/common/security_types.h"
#include "ui/common/widget_rows.h"
#include "ui/security/cert_marks.h"
#include "ui/security/view_security.h"
#include "ui/state/ui_state.h"

namespace ui::security {

namespace {

// Resources holds the handlers of the Resources tab beyond the shared pane; it lives as long as
// the pane's page.
struct Resources {
    uiState& ui;
    // The pane's page owns this struct, so the pointer back to the pane is a plain one that
    // deletes nothing.
    ResourceListPane* pane = nullptr;
    ResourceListActions* actions = nullptr;

    using Action = void (Resources::*)(const std::string& name, const std::string& ns);

    // onCurrent runs act on the current item with the field's namespace.
    void onCurrent(Action act) {
        // The name is read at the click, so a button acts on the item selected then, not on one
        // remembered from earlier.
        std::string name = selectedItemName(pane->itemList);
        if (pane->currentType().empty() || name.empty()) {
            ui.setStatus("Select a security resource");
            return;
        }
        (this->*act)(name, pane->fieldNamespace());
    }
    void fetchYaml(const std::string& name, const std::string& ns) { actions->fetchYaml(name, ns); }
    void describe(const std::string& name, const std::string& ns) { actions->describe(name, ns); }
    // Has the shape of Action so that the Delete button can reach it through onCurrent; the menu
    // calls it directly, and both ways pass the same two texts.
    void remove(const std::string& name, const std::string& ns) {
        actions->deleteObject(name, ns, "Delete cancelled", "Delete failed");
    }

    // Works on the name it is handed and does not look at the selection, unlike onCurrent.
    std::vector<MenuEntry> menuFor(const std::string& name) {
        std::vector<MenuEntry> m;
        // Without a resource type no entry could name its object, so the menu stays empty.
        if (pane->currentType().empty()) return m;
        const std::string ns = pane->fieldNamespace();  // once for every entry of this menu
        // Each entry copies name and ns. The name parameter is a reference, and the entries
        // outlive this call.
        m.push_back({"Fetch YAML", [=, this] { fetchYaml(name, ns); }});
        m.push_back({"Describe", [=, this] { describe(name, ns); }});
        m.push_back({"Events", [=, this] { actions->events(name, ns); }});
        m.push_back({"Copy Name", [=, this] { actions->copyName(name); }});
        // An entry with neither text nor handler stands between the other entries and Delete.
        m.push_back({"", nullptr});
        m.push_back({"Delete", [=, this] { remove(name, ns); }});
        return m;
    }
};

// Describes the tab in a spec, lets the shared pane build itself from it, then adds this view's
// buttons and item menu. It does not start the pane; buildSecurityView does that.
ResourceListPane* buildResources(uiState& ui) {
    ResourcePaneSpec spec;
    spec.area = "security";
    spec.types = securityTypes();
    // These kinds have no namespace in Kubernetes or cert-manager. A cluster-scoped type added to
    // securityTypes() belongs here too.
    spec.clusterScoped = {"clusterroles", "clusterrolebindings", "clusterissuers"};
    spec.nsPlaceholder = "namespace";
    spec.loadFailedPrefix = "Security resource load failed";
    spec.yamlLoadedText = "Security resource YAML loaded into editor";
    // Pointers to Session members tell the shared pane which fields belong to this view. The
    // shell's quit handler writes the namespace and splitter fields as well, so both places must
    // name the same members.
    spec.namespaceKey = &Session::SecurityNamespace;
    spec.splitterKey = &Session::SecuritySplitter;
    spec.typeKey = &Session::SecurityResourceType;
    spec.filterKey = &Session::SecurityFilter;
    spec.labelsKey = &Session::SecurityLabelSelector;
    // For a cluster-scoped object the namespace is blanked even if ns holds text: "clusterroles"
    // with ns "dev" gives "Scope: cluster-scoped" and an empty Namespace.
    spec.detailsHead = [](const std::string& type, const std::string& name, const std::string& ns,
                          bool cluster) {
        return fmt::format("Resource: {}\nName: {}\nScope: {}\nNamespace: {}", type, name,
                           cluster ? "cluster-scoped" : "namespace-scoped", cluster ? "" : ns);
    };
    // The spec is moved away here, so every field has to be set before this line.
    ResourceListPane* pane = ResourceListPane::build(ui, std::move(spec));
    ResourceListActions* actions = ResourceListActions::install(*pane);
    // The lambdas below keep the bare pointer r, which stays valid because the struct lives as
    // long as the page that holds the buttons and list.
    auto* r = ownedBy(pane->page, new Resources{ui, pane, actions});
    using Row = ResourceListPane::Row;
    pane->addButton(Row::Actions, "Fetch YAML", "", [r] { r->onCurrent(&Resources::fetchYaml); });
    pane->addButton(Row::Actions, "Describe", "Show a describe-style view with YAML and events",
                    [r] { r->onCurrent(&Resources::describe); });
    markDestructive(
        pane->addButton(Row::Actions, "Delete", "", [r] { r->onCurrent(&Resources::remove); }));
    installItemMenu(ui, pane->itemList, [r](const std::string& name) { return r->menuFor(name); });
    return pane;
}

// Certificates holds the Certificates tab's widgets and loaded records; it lives as long as
// the tab's page.
struct Certificates {
    uiState& ui;
    QComboBox* filter = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
    // Built on the list widget, so the list must exist first. load, render and showDetails use it
    // without a null check, so it must be set before their signals are connected.
    std::unique_ptr<RecordList<kube::CertInfo>> certs{};

    // Copies the combo box text into the predicate, so one pass over the records uses one filter
    // text and never goes back to the widget.
    std::function<bool(const kube::CertInfo&)> keep() const {
        std::string f = filter->currentText().toStdString();
        return [f](const kube::CertInfo& c) { return certPassesFilter(c, f); };
    }
    // Counts the rows in the list, not the loaded records, so it has to run after the list was
    // filled or redrawn.
    void shown() { ui.setStatus(fmt::format("Showing {} certificates", list->count())); }
    void load() {
        auto sorted = auditedRead(ui, "ui.security.certificates", "Certificate load failed",
                                  ui.app->KubeCertificateInfo(ui.ctx, ""));
        // After a failed load the earlier rows stay, and shown() is not reached, so it cannot
        // replace the status text.
        if (!sorted) return;
        // Sorting comes before the move, as the vector is given away on the next line.
        sortCertsByDaysLeft(*sorted);
        certs->setRecords(std::move(*sorted), keep());
        shown();
    }
    // Filters the records already loaded again; a changed filter causes no new cluster read.
    void render() {
        certs->redraw(keep());
        shown();
    }
    // Qt reports row -1 when no row is current; without a record for the row, the box keeps its
    // last text.
    void showDetails(int row) {
        if (const auto* c = certs->at(row))
            details->setPlainText(QString::fromStdString(certDetailsText(*c)));
    }
    void exportToClipboard() {
        // The export is made from the list widget, not from the loaded records in certs.
        copyToClipboard(exportListToJSON(list, "certificates"));
        ui.setStatus("Certificates exported to clipboard");
    }
};

// Creates the widgets first, then the record list, then the connections, and the layout last.
// Nothing is loaded here: the tab stays empty until Load Certificates is clicked.
QWidget* buildCertificates(uiState& ui) {
    auto* page = new QWidget;
    page->setObjectName("security.certificates");
    auto* c = ownedBy(page, new Certificates{ui});
    auto* load = new QPushButton("Load Certificates");
    load->setToolTip("Fetch cert-manager Certificate expiry status");
    c->filter = new QComboBox;
    c->filter->setObjectName("security.certFilter");
    // The two expiry texts must match those in certPassesFilter; "All" matches neither and so
    // keeps everything.
    c->filter->addItems({"All", "Expiring \u22647 days", "Expiring \u226430 days"});
    fitItems(c->filter);
    auto* exportButton = new QPushButton("Export JSON");
    c->list = new QListWidget;
    c->list->setObjectName("security.certList");
    c->list->setSelectionMode(QAbstractItemView::SingleSelection);
    showColourMarks(c->list);
    c->details = new QPlainTextEdit;
    c->details->setObjectName("security.certDetails");
    c->details->setReadOnly(true);
    c->details->setMaximumHeight(120);
    c->certs =
        std::make_unique<RecordList<kube::CertInfo>>(c->list, [](const kube::CertInfo& cert) {
            return ListRow{certRowText(cert), ""};
        });

    QObject::connect(load, &QPushButton::clicked, page, [c] { c->load(); });
    // Connected after the items were added, because the first item added becomes current and emits
    // this signal, when certs would still be null. The index is ignored, as keep() reads the text.
    QObject::connect(c->filter, &QComboBox::currentIndexChanged, page, [c](int) { c->render(); });
    QObject::connect(c->list, &QListWidget::currentRowChanged, page,
                     [c](int row) { c->showDetails(row); });
    QObject::connect(exportButton, &QPushButton::clicked, page, [c] { c->exportToClipboard(); });

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->addWidget(load);
    row->addWidget(new QLabel("Filter"));
    row->addWidget(c->filter);
    row->addWidget(exportButton);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(c->list);
    layout->addWidget(c->details);
    return page;
}

}  // namespace

// Builds both tabs and leaves the Resources pane's handles in the uiState for the shell and other
// code to use.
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
    // Gives the pane the same margins as the Certificates page, so the tabs line up.
    pane->page->layout()->setContentsMargins(12, 12, 12, 12);
    // The shell reads this field and the splitter at quit to store them in the session; until this
    // view is built they are not set from here.
    ui.securityNsField = pane->nsField;
    ui.securitySplitter = pane->splitter;
    // Reloads the Resources tab only; certificates are loaded by their own button.
    ui.securityRefresh = [pane] { pane->load(); };
    // Started only once its buttons, its menu and the handles above are in place.
    pane->start();
    // The tab widget becomes the parent of each page, so deleting top also deletes the pages and
    // the handler structs tied to them.
    tabs->addTab(pane->page, "Resources");
    tabs->addTab(buildCertificates(ui), "Certificates");
    return top;
}

}  // namespace ui::security
