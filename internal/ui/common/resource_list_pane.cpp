// The shared resource list frame of the Workloads and Security views.
#include "ui/common/resource_list_pane.h"

#include <algorithm>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <fmt/format.h>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/state/ui_state.h"

namespace ui {

namespace {

// ButtonFlow lays its widgets out left to right in their order and starts a new row where the
// width runs out, so a narrow details pane shows every button without scrolling sideways.
class ButtonFlow final : public QLayout {
  public:
    explicit ButtonFlow(int spacing) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(spacing);
    }
    ~ButtonFlow() override {
        while (QLayoutItem* item = ButtonFlow::takeAt(0)) delete item;
    }
    ButtonFlow(const ButtonFlow&) = delete;
    ButtonFlow& operator=(const ButtonFlow&) = delete;

    void addItem(QLayoutItem* item) override { m_items.push_back(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int i) const override {
        return i >= 0 && i < count() ? m_items[size_t(i)] : nullptr;
    }
    QLayoutItem* takeAt(int i) override {
        if (i < 0 || i >= count()) return nullptr;
        QLayoutItem* item = m_items[size_t(i)];
        m_items.erase(m_items.begin() + i);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override {
        QSize size;
        for (const QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
        return size;
    }
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

  private:
    // arrange places the items in rect when place is set; returns the height they take.
    int arrange(const QRect& rect, bool place) const {
        int x = rect.x(), y = rect.y(), rowHeight = 0;
        for (QLayoutItem* item : m_items) {
            if (item->isEmpty()) continue;
            const QSize size = item->sizeHint();
            if (x > rect.x() && x + size.width() > rect.x() + rect.width()) {
                x = rect.x();
                y += rowHeight + spacing();
                rowHeight = 0;
            }
            if (place) item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + spacing();
            rowHeight = std::max(rowHeight, size.height());
        }
        return y + rowHeight - rect.y();
    }

    std::vector<QLayoutItem*> m_items;
};

QPushButton* button(const std::string& text, const std::string& tooltip) {
    auto* b = new QPushButton(qs(text));
    if (!tooltip.empty()) b->setToolTip(qs(tooltip));
    return b;
}

}  // namespace

ResourceListPane::ResourceListPane(uiState& ui, ResourcePaneSpec spec)
    : ui(ui), spec(std::move(spec)) {}

ResourceListPane::~ResourceListPane() = default;

ResourceListPane* ResourceListPane::build(uiState& ui, ResourcePaneSpec spec) {
    auto* p = new ResourceListPane(ui, std::move(spec));
    p->buildWidgets();
    p->connectSignals();
    ownedBy(p->page, p);
    // Views do not reload on a cluster change, but the details must not go on showing an object
    // of the cluster that is no longer active.
    QPointer<QWidget> alive = p->page;
    ui.onActiveClusterChanged = [prev = std::move(ui.onActiveClusterChanged), alive,
                                 p](const std::string& id) {
        if (prev) prev(id);
        if (alive) p->loadDetails();
    };
    return p;
}

void ResourceListPane::buildWidgets() {
    const std::string& a = spec.area;
    page = new QWidget;
    page->setObjectName(qs(a + ".resources"));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);

    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(new QLabel("Namespace"));
    nsField = new QLineEdit("default");
    nsField->setObjectName(qs(a + ".namespace"));
    if (!spec.nsPlaceholder.empty()) nsField->setPlaceholderText(qs(spec.nsPlaceholder));
    if (!(ui.session.*spec.namespaceKey).empty())
        nsField->setText(qs(ui.session.*spec.namespaceKey));
    filterField = new QLineEdit(qs(ui.session.*spec.filterKey));
    filterField->setObjectName(qs(a + ".filter"));
    filterField->setPlaceholderText("Filter...");
    fitPlaceholder(filterField);
    labelsField = new QLineEdit(qs(ui.session.*spec.labelsKey));
    labelsField->setObjectName(qs(a + ".labels"));
    labelsField->setPlaceholderText("labels: app=nginx");
    auto* refresh = button("Refresh", "");
    refresh->setObjectName(qs(a + ".refresh"));
    watchButton = button("\u23f5 Watch", "Auto-refresh every 5 seconds");
    watchButton->setObjectName(qs(a + ".watch"));
    watchButton->setCheckable(true);
    toolbar->addWidget(nsField);
    toolbar->addWidget(filterField);
    toolbar->addWidget(new QLabel("Labels"));
    toolbar->addWidget(labelsField);
    toolbar->addWidget(refresh);
    toolbar->addWidget(watchButton);
    toolbar->addStretch(1);
    layout->addLayout(toolbar);
    QObject::connect(refresh, &QPushButton::clicked, [this] { load(); });

    splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(qs(a + ".splitter"));
    typeList = new QListWidget;
    typeList->setObjectName(qs(a + ".types"));
    typeList->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const auto& t : spec.types) typeList->addItem(qs(t));
    itemList = new QListWidget;
    itemList->setObjectName(qs(a + ".items"));
    itemList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    itemList->setContextMenuPolicy(Qt::CustomContextMenu);
    // A uniform row height lets the list lay out tens of thousands of rows without measuring each.
    itemList->setUniformItemSizes(true);

    auto* detailsPane = new QWidget;
    auto* dl = new QVBoxLayout(detailsPane);
    dl->setSpacing(12);
    title = new QLabel("No selection");
    title->setObjectName(qs(a + ".title"));
    title->setStyleSheet("font-weight: bold; font-size: 14px;");
    details = new QPlainTextEdit;
    details->setObjectName(qs(a + ".details"));
    details->setReadOnly(true);
    details->setMaximumHeight(120);
    m_actionRow = new ButtonFlow(6);
    auto* batch = new ButtonFlow(6);
    auto* copySel = button("Copy Selected", "Copy all selected item names to clipboard");
    auto* descSel = button("Describe Selected", "Describe all selected items");
    auto* delSel = button("Delete Selected", "Delete all selected items");
    markDestructive(delSel);
    auto* expJson = button("Export JSON", "Export visible items as JSON");
    auto* expCsv = button("Export CSV", "Export visible items as CSV");
    for (auto* b : {copySel, descSel, delSel, expJson, expCsv}) batch->addWidget(b);
    dl->addWidget(title);
    dl->addWidget(details);
    // The button rows wrap instead of widening the pane, so the item list keeps its room.
    dl->addLayout(m_actionRow);
    dl->addLayout(batch);
    dl->addStretch(1);
    QObject::connect(copySel, &QPushButton::clicked, [this] { copySelected(); });
    QObject::connect(descSel, &QPushButton::clicked, [this] { describeSelected(); });
    QObject::connect(delSel, &QPushButton::clicked, [this] { deleteSelected(); });
    QObject::connect(expJson, &QPushButton::clicked,
                     [this] { exportList(this->ui, itemList, currentType, false); });
    QObject::connect(expCsv, &QPushButton::clicked,
                     [this] { exportList(this->ui, itemList, currentType, true); });

    splitter->addWidget(typeList);
    splitter->addWidget(itemList);
    splitter->addWidget(detailsPane);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    splitter->setStretchFactor(2, 2);
    std::string saved = decodeBytes(ui.session.*spec.splitterKey);
    if (saved.empty() || !splitter->restoreState(QByteArray::fromStdString(saved))) {
        // The type list as wide as its longest type; most of the rest for the items, whose
        // rows carry the pod suffixes.
        const int typeWidth = typeList->sizeHintForColumn(0) + 2 * typeList->frameWidth() +
                              typeList->verticalScrollBar()->sizeHint().width();
        splitter->setSizes({typeWidth, 400, 300});
    }
    layout->addWidget(splitter);
}

void ResourceListPane::connectSignals() {
    QObject::connect(typeList, &QListWidget::currentTextChanged, [this](const QString& text) {
        itemList->clear();
        currentType = trimmed(text);
        ui.session.*spec.typeKey = currentType;
        load();
    });
    QObject::connect(itemList, &QListWidget::currentTextChanged, [this](const QString& text) {
        if (spec.onCurrentItem && !spec.onCurrentItem(trimmed(text))) return;
        loadDetails();
    });
    QObject::connect(filterField, &QLineEdit::textChanged, [this](const QString& text) {
        ui.session.*spec.filterKey = text.toStdString();
        applyListFilter(itemList, text.toStdString());
    });
    QObject::connect(labelsField, &QLineEdit::textChanged, [this](const QString& text) {
        ui.session.*spec.labelsKey = text.toStdString();
    });
    QObject::connect(filterField, &QLineEdit::returnPressed, [this] { load(); });
    QObject::connect(labelsField, &QLineEdit::returnPressed, [this] { load(); });
    watchTimer = installWatch(
        ui, page, watchButton, spec.area + ".watch",
        {"\u23f5 Watch", "", "Watch stopped", 5000, [this] { return "Watching " + currentType; }},
        [this] {
            if (!currentType.empty()) load();
        });
    QObject::connect(itemList, &QListWidget::itemDoubleClicked, [this](QListWidgetItem* item) {
        std::string name = rawItemName(item);
        if (currentType.empty() || name.empty()) return;
        fetchYaml(name, fieldNamespace());
    });
}

QPushButton* ResourceListPane::addAction(const std::string& text, const std::string& tooltip,
                                         std::function<void()> onClick) {
    auto* b = button(text, tooltip);
    m_actionRow->addWidget(b);
    QObject::connect(b, &QPushButton::clicked, [fn = std::move(onClick)] { fn(); });
    return b;
}

void ResourceListPane::start() {
    const std::string& saved = ui.session.*spec.typeKey;
    int row = saved.empty() ? 0 : -1;
    for (int i = 0; row < 0 && i < typeList->count(); ++i)
        if (trimmed(typeList->item(i)->text()) == saved) row = i;
    if (row >= 0)
        typeList->setCurrentRow(row);
    else
        load();
}

std::string ResourceListPane::fieldNamespace() const {
    return trimmed(nsField->text());
}

bool ResourceListPane::isClusterScoped(const std::string& type) const {
    return std::find(spec.clusterScoped.begin(), spec.clusterScoped.end(), type) !=
           spec.clusterScoped.end();
}

std::string ResourceListPane::address(const std::string& ns) const {
    return isClusterScoped(currentType) ? currentType : currentType + ":" + ns;
}

std::string ResourceListPane::currentName() const {
    const auto* item = itemList->currentItem();
    return item != nullptr ? rawItemName(item) : std::string();
}

std::string ResourceListPane::target(const std::string& name) const {
    return currentType + "/" + name;
}

bool ResourceListPane::load() {
    std::string ns = fieldNamespace();
    if (ns.empty()) {
        nsField->setText("default");
        ns = "default";
    }
    itemList->clear();
    currentType.clear();
    auto* row = typeList->currentItem();
    if (row == nullptr) {
        ui.setStatus("Select a resource type");
        return false;
    }
    currentType = trimmed(row->text());
    std::string addr = currentType + ":" + ns;
    if (isClusterScoped(currentType)) {
        nsField->setText("");
        nsField->setEnabled(false);
        addr = currentType;
    } else {
        nsField->setEnabled(true);
    }
    std::string selector = trimmed(labelsField->text());
    auto listed = spec.list          ? spec.list(currentType, ns, addr, selector)
                  : selector.empty() ? ui.app->KubeListWithStatus(ui.ctx, addr)
                                     : ui.app->KubeListWithStatusAndLabels(ui.ctx, addr, selector);
    if (!listed) {
        ui.setStatusErr(spec.loadFailedPrefix, listed.error());
        return false;
    }
    std::vector<ListRow> rows;
    rows.reserve(listed->names.size());
    for (size_t i = 0; i < listed->names.size(); ++i)
        rows.push_back({listed->names[i], i < listed->statuses.size() ? listed->statuses[i] : ""});
    std::sort(rows.begin(), rows.end(),
              [](const ListRow& x, const ListRow& y) { return x.text < y.text; });
    if (spec.decorate) spec.decorate(currentType, ns, rows);
    origin = activeOrigin(ui, scope(ns));
    fillList(itemList, rows);
    applyListFilter(itemList, filterField->text().toStdString());
    ui.setStatus(fmt::format("Loaded {} {}", rows.size(), currentType));
    loadDetails();
    return true;
}

void ResourceListPane::loadDetails() {
    std::string name = currentName();
    if (currentType.empty() || name.empty()) {
        title->setText("No selection");
        details->setPlainText("Select a resource type and item to view details.");
        return;
    }
    if (auto stale = staleListText(origin, activeOrigin(ui, origin.ns)); !stale.empty()) {
        title->setText("No selection");
        details->setPlainText(qs(stale));
        return;
    }
    std::string ns = fieldNamespace();
    std::string text = spec.detailsHead(currentType, name, ns, isClusterScoped(currentType));
    std::string addr = address(ns);
    if (auto d = ui.app->KubeGetResourceDetails(ui.ctx, addr, name); d && !d->empty()) {
        text += "\n\nDetails:";
        for (const auto& [k, v] : *d) text += "\n  " + k + ": " + v;
    }
    if (auto ev = ui.app->KubeResourceEvents(ui.ctx, addr, name); ev && !ev->empty()) {
        text += "\n\nRecent Events:";
        for (size_t i = 0; i < ev->size() && i < 5; ++i) text += "\n  " + (*ev)[i];
    }
    title->setText(qs(currentType + " / " + name));
    details->setPlainText(qs(text));
}

std::string ResourceListPane::scope(const std::string& ns) const {
    return isClusterScoped(currentType) ? "" : ns;
}

bool ResourceListPane::mayAct(const std::string& ns) const {
    return listIsCurrent(ui, origin, scope(ns));
}

void ResourceListPane::fetchYaml(const std::string& name, const std::string& ns) {
    if (!mayAct(ns)) return;
    std::string type = currentType;
    auto yaml = ui.app->KubeGetResourceYAML(ui.ctx, address(ns), name);
    ui.recordAudit("ui." + spec.area + ".fetch-yaml", type + "/" + name, base::statusOf(yaml));
    if (!yaml) {
        ui.setStatusErr("Fetch YAML failed", yaml.error());
        return;
    }
    ui.manifestEditor->setPlainText(qs(*yaml));
    showOperationsSubView(ui, 3);
    ui.setStatus(spec.yamlLoadedText);
}

void ResourceListPane::describe(const std::string& name, const std::string& ns) {
    if (!mayAct(ns)) return;
    std::string type = currentType;
    auto text = ui.app->KubeDescribeResource(ui.ctx, address(ns), name);
    ui.recordAudit("ui." + spec.area + ".describe", type + "/" + name, base::statusOf(text));
    showDescribed(ui, text, "Describe failed", "Described " + type + "/" + name);
}

void ResourceListPane::events(const std::string& name, const std::string& ns) {
    if (!mayAct(ns)) return;
    std::string type = currentType;
    auto lines = ui.app->KubeResourceEvents(ui.ctx, address(ns), name);
    ui.recordAudit("ui." + spec.area + ".events", type + "/" + name, base::statusOf(lines));
    showEventLines(ui, lines);
}

std::string ResourceListPane::deleteQuestion(const std::string& what, const std::string& ns) const {
    if (!isClusterScoped(currentType))
        return fmt::format("Delete {} in namespace {}?", what, ns.empty() ? "default" : ns);
    return "Delete " + what + "?";
}

void ResourceListPane::deleteObject(const std::string& name, const std::string& ns,
                                    const std::string& cancelledText,
                                    const std::string& failPrefix) {
    // Type and address are taken before the question: a Watch tick may reload meanwhile.
    std::string type = currentType;
    std::string addr = address(ns);
    if (!mayAct(ns)) return;
    if (!ui.confirmDanger(deleteQuestion(type + " " + name, ns))) {
        ui.setStatus(cancelledText);
        return;
    }
    auto st = ui.app->KubeDelete(ui.ctx, addr, name);
    ui.recordAudit("ui." + spec.area + ".delete", type + "/" + name, st);
    if (!st) {
        ui.setStatusErr(failPrefix, st.error());
        return;
    }
    load();
}

void ResourceListPane::copyName(const std::string& name) {
    copyToClipboard(name);
    ui.setStatus("Name copied to clipboard");
}

void ResourceListPane::copySelected() {
    auto names = selectedItemNames(itemList);
    if (names.empty()) {
        ui.setStatus("No items selected");
        return;
    }
    copyToClipboard(base::join(names, "\n"));
    ui.setStatus(fmt::format("Copied {} names to clipboard", names.size()));
}

void ResourceListPane::describeSelected() {
    auto names = selectedItemNames(itemList);
    if (names.empty()) {
        ui.setStatus("No items selected");
        return;
    }
    const std::string ns = fieldNamespace();
    if (!mayAct(ns)) return;
    showInOperations(ui, describeEach(ui, address(ns), currentType, names),
                     fmt::format("Described {} items", names.size()));
}

void ResourceListPane::deleteSelected() {
    auto names = selectedItemNames(itemList);
    if (names.empty()) {
        ui.setStatus("No items selected");
        return;
    }
    std::string type = currentType;
    std::string ns = fieldNamespace();
    std::string addr = address(ns);
    if (!mayAct(ns)) return;
    if (!ui.confirmDanger(deleteQuestion(fmt::format("{} {}", names.size(), type), ns))) {
        ui.setStatus("Batch delete cancelled");
        return;
    }
    auto outcome = runBatch(
        ui, names, "ui." + spec.area + ".batch-delete",
        [&type](const std::string& name) { return type + "/" + name; },
        [&](const std::string& name) { return ui.app->KubeDelete(ui.ctx, addr, name); });
    int deleted = outcome.total - outcome.failed;
    std::string summary = outcome.failed == 0 ? fmt::format("Deleted {} {}", outcome.total, type)
                                              : fmt::format("Deleted {}/{} {} ({} failed)", deleted,
                                                            outcome.total, type, outcome.failed);
    ui.setStatus(summary);
    // What the delete did must stay readable, not be replaced at once by the reload's "Loaded";
    // a failed reload says so instead, unless some deletions failed.
    if (load() || outcome.failed > 0) ui.setStatus(summary);
}

}  // namespace ui
