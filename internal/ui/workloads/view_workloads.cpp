// The Workloads view: namespaced objects with status, filter, details and actions.
#include <algorithm>
#include <optional>
#include <utility>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <fmt/format.h>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/resource_list_actions.h"
#include "ui/common/resource_list_pane.h"
#include "ui/state/ui_state.h"
#include "ui/workloads/configmap_editor_dialog.h"
#include "ui/workloads/restart_annotation.h"
#include "ui/workloads/view_workloads.h"

namespace ui::workloads {

namespace {

bool isOneOf(const std::string& s, std::initializer_list<const char*> set) {
    return std::any_of(set.begin(), set.end(), [&](const char* x) { return s == x; });
}

// The Tree button and the Tree menu entry both ask this list, so they agree on which types have a
// tree. Names must match whole: "pods" does, "pod" does not.
bool hasTree(const std::string& type) {
    return isOneOf(type, {"pods", "deployments", "replicasets", "statefulsets", "daemonsets",
                          "jobs", "cronjobs"});
}

// The view's state and its handlers beyond the shared frame, the frame's hooks among them.
// Each action takes the object's name and the namespace the action started with.
struct Workloads {
    uiState& ui;
    // Both pointers stay null until buildWorkloadsView sets them, and the handlers use them
    // unchecked. The pane is built from paneSpec while pane is still null, so no hook that reads
    // type() may run during that build.
    ResourceListPane* pane = nullptr;
    ResourceListActions* actions = nullptr;
    // addButtons fills these through ItemButton::keep, and onCurrentItem switches them on and off
    // by type without a null test.
    QPushButton *tree = nullptr, *endpoints = nullptr, *backends = nullptr, *editData = nullptr,
                *restart = nullptr, *metrics = nullptr;
    // A pods refresh lists the pods once, for the rows and their details suffixes alike; the
    // details live from that refresh's list to its decorate.
    std::optional<kube::StringMap> podDetails;

    explicit Workloads(uiState& state) : ui(state) {}

    const std::string& type() const { return pane->currentType(); }

    // paneSpec is the frame as this view has it, its hooks forwarding to the members below.
    ResourcePaneSpec paneSpec() {
        ResourcePaneSpec spec;
        spec.area = "workloads";
        spec.types = core::WorkloadTypes();
        spec.loadFailedPrefix = "Workload load failed";
        spec.yamlLoadedText = "Workload YAML loaded into editor";
        // These name the Session fields that belong to this view; the shared pane gets pointers to
        // the fields, not their present values.
        spec.namespaceKey = &Session::WorkloadsNamespace;
        spec.splitterKey = &Session::WorkloadsSplitter;
        spec.typeKey = &Session::WorkloadsResourceType;
        spec.filterKey = &Session::WorkloadsFilter;
        spec.labelsKey = &Session::WorkloadsLabelSelector;
        // The hooks capture this, so the Workloads object has to live as long as the pane can call
        // them. buildWorkloadsView ensures that by giving it to the page that also holds the pane.
        spec.list = [this](const std::string& type, const std::string& ns, const std::string& addr,
                           const std::string& selector) { return list(type, ns, addr, selector); };
        spec.decorate = [this](const std::string& type, const std::string& ns,
                               std::vector<ListRow>& rows) { decorate(type, ns, rows); };
        // The fourth argument is left unnamed and dropped, because the head text is the same
        // whatever it says.
        spec.detailsHead = [this](const std::string& type, const std::string& name,
                                  const std::string& ns,
                                  bool) { return detailsHead(type, name, ns); };
        spec.onCurrentItem = [this](const std::string& text) { return onCurrentItem(text); };
        return spec;
    }

    base::Result<kube::NamesAndStatuses> list(const std::string& type, const std::string& ns,
                                              const std::string& addr,
                                              const std::string& selector) {
        // Details left by an earlier refresh that never reached decorate must not be matched with
        // the rows of this one, nor linger when the type is no longer pods.
        podDetails.reset();
        // For other types addr tells the service what to list; the pods branch below passes the
        // bare namespace instead. An empty selector takes the call without labels.
        if (type != "pods")
            return selector.empty() ? ui.app->KubeListWithStatus(ui.ctx, addr)
                                    : ui.app->KubeListWithStatusAndLabels(ui.ctx, addr, selector);
        auto both = ui.app->KubeListPodsWithDetails(ui.ctx, ns, selector);
        // The details are optional: when they fail, podDetails stays empty, the list is still
        // returned and the rows go without their bracketed suffix.
        if (both.details) podDetails = std::move(both.details).value();
        // A member of a local is not moved on return by itself; without std::move the whole list
        // would be copied.
        return std::move(both.list);
    }

    // decorate appends the usage and the node/restarts/QoS suffixes (details, from the listing
    // of the same refresh) to pod rows.
    void decorate(const std::string& type, const std::string& ns, std::vector<ListRow>& rows) {
        // Taking the details out before any return means they serve one refresh at most and their
        // memory is released on each path, also when the metrics request fails.
        const std::optional<kube::StringMap> details = std::exchange(podDetails, std::nullopt);
        if (type != "pods") return;
        // Metrics and details fail independently: with one of them missing, rows still get the
        // other suffix, and with both missing they stay as listed.
        auto usage = ui.app->KubeListPodMetrics(ui.ctx, ns);
        if (!usage && !details) return;
        for (auto& row : rows) {
            if (usage) {
                // The usage lookup needs the row's text as the list gave it, so it must run before
                // anything is appended.
                if (auto it = usage->find(row.text); it != usage->end())
                    row.text += "  " + it->second;
            }
            if (details) {
                // Usage may already be appended here, so the key is the text before the first
                // double space: "web-1  5m 20Mi" is looked up as "web-1". Without a double space
                // find gives npos and substr keeps the whole text.
                if (auto it = details->find(row.text.substr(0, row.text.find("  ")));
                    it != details->end())
                    row.text += "  [" + it->second + "]";
            }
        }
    }

    std::string detailsHead(const std::string& type, const std::string& name,
                            const std::string& ns) {
        std::string text = "Resource: " + type + "\nName: " + name + "\nNamespace: " + ns;
        // One pod's line from a request for that pod: listing the namespace per row change
        // froze the window for seconds on a large one.
        if (type == "pods") {
            // A failed request only leaves this line out; the type, name and namespace are still
            // shown.
            if (auto line = ui.app->KubeGetPodDetails(ui.ctx, ns, name)) text += "\n" + *line;
        }
        return text;
    }

    using Action = void (Workloads::*)(const std::string& name, const std::string& ns);

    // ItemButton is one button of the action row that acts on the current item: forType is
    // null for any loaded type, "" for every type, else the one type it serves.
    struct ItemButton {
        const char* text;
        const char* tooltip;
        const char* guardText;
        const char* forType;
        Action act;  // null: the namespace's pod metrics, which need no item
        // The member of Workloads that receives the created button, or null for a button that is
        // never disabled by type and so needs no pointer kept.
        QPushButton* Workloads::*keep;
    };

    // addButtons fills the action row in its order; the type-bound buttons start disabled.
    void addButtons() {
        const char* pick = "Select a workload item";
        // The guard and the enabled state work together. Edit Data has "" as its type, so its
        // guard accepts every type, and it is onCurrentItem that limits it to config maps and
        // secrets. Tree likewise relies on hasTree there, since its guard only asks for a loaded
        // type.
        const ItemButton buttons[] = {
            {"Fetch YAML", "", pick, nullptr, &Workloads::fetchYaml, nullptr},
            {"Describe", "Show a describe-style view with YAML and events", pick, nullptr,
             &Workloads::describe, nullptr},
            {"Open in Operations", "", pick, nullptr, &Workloads::openInOperations, nullptr},
            {"Tree", "Show resource ownership tree", pick, nullptr, &Workloads::treeFromButton,
             &Workloads::tree},
            {"Endpoints", "Show pods backing this service", "Select a service", "services",
             &Workloads::endpointsFromButton, &Workloads::endpoints},
            {"Backends", "Show ingress backend rules", "Select an ingress", "ingresses",
             &Workloads::backendsFromButton, &Workloads::backends},
            {"Edit Data", "Edit ConfigMap or Secret key-value data inline",
             "Select a ConfigMap or Secret", "", &Workloads::editDataOf, &Workloads::editData},
            {"Restart", "Rollout restart (deployments only)", "Select a deployment", "deployments",
             &Workloads::restartFromButton, &Workloads::restart},
            {"Metrics", "Show pod metrics for current namespace", "", "", nullptr,
             &Workloads::metrics},
            {"Delete", "", pick, nullptr, &Workloads::deleteFromButton, nullptr},
        };
        for (const ItemButton& b : buttons) {
            // The lambda copies b because the table is local to addButtons; a reference would
            // dangle by the time of the first click. The copy's text pointers stay good, as they
            // point to string literals.
            QPushButton* added = pane->addButton(ResourceListPane::Row::Actions, b.text, b.tooltip,
                                                 [this, b] { onButton(b); });
            if (b.keep) {
                // A kept button stays disabled until onCurrentItem sees an item of a type it
                // serves.
                this->*b.keep = added;
                added->setEnabled(false);
            }
        }
    }

    // onButton runs the button's action on the current item with the field's namespace when
    // its guard holds, else shows the guard text.
    void onButton(const ItemButton& b) {
        // Metrics leaves before the guards, as it needs no item and has no member function to call
        // below.
        if (!b.act) return showMetrics();
        // Null must be tested first, since the next test reads the first character. With "pods"
        // loaded, a null forType passes, "" passes and "services" fails; with no type loaded only
        // "" passes.
        const bool typeOk =
            b.forType == nullptr ? !type().empty() : (*b.forType == '\0' || type() == b.forType);
        std::string name = pane->currentName();
        if (!typeOk || name.empty()) {
            ui.setStatus(b.guardText);
            return;
        }
        (this->*b.act)(name, pane->fieldNamespace());
    }

    void fetchYaml(const std::string& name, const std::string& ns) { actions->fetchYaml(name, ns); }
    void describe(const std::string& name, const std::string& ns) { actions->describe(name, ns); }
    // The FromButton wrappers give the shared methods the Action signature and fix the button's
    // wording; the menu calls the same methods with its own.
    void treeFromButton(const std::string& name, const std::string& ns) {
        showTree(name, ns, "Resource tree failed");
    }
    // The true asks for the button's form of the result: a heading above the lines and a count in
    // the status bar.
    void endpointsFromButton(const std::string& name, const std::string& ns) {
        showEndpoints(name, ns, true);
    }
    void backendsFromButton(const std::string& name, const std::string& ns) {
        showBackends(name, ns, true);
    }
    // Only the two status texts differ from the menu's Delete; both end in the same deleteObject
    // call.
    void deleteFromButton(const std::string& name, const std::string& ns) {
        actions->deleteObject(name, ns, "Workload delete cancelled", "Workload delete failed");
    }

    // Selecting a pod and handing one to Operations both write these shared fields, so each use
    // replaces what was typed there before.
    void setPodFields(const std::string& name, const std::string& ns) {
        ui.podNamespaceField->setText(QString::fromStdString(ns));
        ui.podNameField->setText(QString::fromStdString(name));
    }

    // The hand-offs to Operations check the list too: what they fill in is acted on there.
    void openInOperations(const std::string& name, const std::string& ns) {
        if (!pane->mayAct(ns)) return;
        int sub = 0;
        // A pod opens the same sub-view as handToPodTools, with its fields filled; any other type
        // opens index 0 and leaves the pod fields alone.
        if (type() == "pods") {
            setPodFields(name, ns);
            sub = 2;
        }
        showOperationsSubView(ui, sub);
        ui.setStatus("Switched to Operations");
    }

    // Nothing is streamed or executed here: the fields are filled, the sub-view is opened and text
    // tells the user which step to take next.
    void handToPodTools(const std::string& name, const std::string& ns, const std::string& text) {
        if (!pane->mayAct(ns)) return;
        setPodFields(name, ns);
        showOperationsSubView(ui, 2);
        ui.setStatus(text);
    }

    void showTree(const std::string& name, const std::string& ns, const std::string& failPrefix) {
        // When mayAct refuses, the method ends before the request, so there is no audit entry
        // either. The other actions that call mayAct keep this order.
        if (!pane->mayAct(ns)) return;
        std::string t = type();
        auto text = ui.app->KubeResourceTree(ui.ctx, pane->address(ns), name);
        // The entry is written before the result is tested, so failures are recorded as well as
        // successes. Its target is the type and name, as in "deployments/web".
        ui.recordAudit("ui.workloads.tree", t + "/" + name, base::statusOf(text));
        if (!text) return showOperationsFailure(ui, failPrefix, "Tree failed: ", text.error());
        showInOperations(ui, *text, "Resource tree displayed");
    }

    // fromButton changes only the texts; the request and the audit entry are the same for button
    // and menu.
    void showEndpoints(const std::string& name, const std::string& ns, bool fromButton) {
        if (!pane->mayAct(ns)) return;
        auto lines = ui.app->KubeServiceEndpoints(ui.ctx, ns, name);
        ui.recordAudit("ui.workloads.endpoints", "services/" + name, base::statusOf(lines));
        if (!lines)
            return showOperationsFailure(ui,
                                         fromButton ? "Endpoints query failed" : "Endpoints failed",
                                         "Endpoints failed: ", lines.error());
        // With two lines for "web", the button shows them under a Service heading and reports
        // "Found 2 endpoints for web", while the menu shows the bare lines. An empty result is a
        // success too: the button then shows the heading alone and reports 0.
        showInOperations(ui,
                         fromButton ? fmt::format("Service: {}/{}\nSelector: matching pods\n\n{}",
                                                  ns, name, base::join(*lines, "\n"))
                                    : base::join(*lines, "\n"),
                         fromButton ? fmt::format("Found {} endpoints for {}", lines->size(), name)
                                    : "Endpoints displayed");
    }

    // This follows showEndpoints step by step for ingresses: permission, request, audit, then
    // failure or text.
    void showBackends(const std::string& name, const std::string& ns, bool fromButton) {
        if (!pane->mayAct(ns)) return;
        auto lines = ui.app->KubeIngressBackends(ui.ctx, ns, name);
        ui.recordAudit("ui.workloads.backends", "ingresses/" + name, base::statusOf(lines));
        if (!lines)
            return showOperationsFailure(
                ui, fromButton ? "Ingress backends query failed" : "Backends failed",
                "Backends failed: ", lines.error());
        // For ingress "shop" in "prod" with one rule, the button's text starts "Ingress:
        // prod/shop" and its status is "Found 1 backend rules for shop"; the menu gives the lines
        // only.
        showInOperations(
            ui,
            fromButton ? fmt::format("Ingress: {}/{}\n\n{}", ns, name, base::join(*lines, "\n"))
                       : base::join(*lines, "\n"),
            fromButton ? fmt::format("Found {} backend rules for {}", lines->size(), name)
                       : "Ingress backends displayed");
    }

    void editDataOf(const std::string& name, const std::string& ns) {
        if (!pane->mayAct(ns)) return;
        // The editor opens on its own and this call does not wait for it. The last argument is
        // what makes a secret's values start masked.
        openResourceDataEditor(ui, pane->address(ns), name, type() == "secrets");
    }

    void showMetrics() {
        std::string ns = pane->fieldNamespace();
        // The default is filled in before mayAct, so the check, the request and the audit entry
        // all concern the same namespace.
        if (ns.empty()) ns = "default";
        if (!pane->mayAct(ns)) return;
        auto usage = ui.app->KubeListPodMetrics(ui.ctx, ns);
        ui.recordAudit("ui.workloads.metrics", ns, base::statusOf(usage));
        if (!usage) {
            ui.setStatusErr("Pod metrics failed", usage.error());
            // The error also replaces the details text, so figures from an earlier load do not
            // stay on screen beside the failure.
            pane->details->setPlainText(
                QString::fromStdString("Failed to load pod metrics: " + usage.error().text()));
            return;
        }
        // The count is of pods that have metrics. An empty answer is not an error: it shows "Pod
        // Metrics (0 pods):" with no lines below.
        std::string text = fmt::format("Pod Metrics ({} pods):\n", usage->size());
        for (const auto& [pod, line] : *usage) text += "  " + pod + " " + line + "\n";
        pane->details->setPlainText(QString::fromStdString(text));
        ui.setStatus(fmt::format("Loaded metrics for {} pods", usage->size()));
    }

    // restartApply stamps the fetched YAML and applies it; the edit's own error counts as the
    // apply's failure.
    base::Status restartApply(const std::string& yaml) {
        // The stamp is the current time in whole seconds, so the pod template differs from the
        // fetched one and the cluster replaces the pods.
        auto edited = injectRestartAnnotation(yaml);
        // Bad YAML or a manifest without a pod template ends here, before anything is sent to the
        // cluster.
        if (!edited) return edited.error();
        return ui.app->KubeApply(ui.ctx, *edited);
    }

    // restartFromButton audits only the apply; a failed fetch is reported without an entry.
    void restartFromButton(const std::string& name, const std::string& ns) {
        if (!pane->mayAct(ns)) return;
        // The type can be written out because the button's guard has already required
        // "deployments"; for namespace "prod" the address is "deployments:prod".
        auto yaml = ui.app->KubeGetResourceYAML(ui.ctx, "deployments:" + ns, name);
        if (!yaml) {
            ui.setStatusErr("Restart fetch failed", yaml.error());
            return;
        }
        auto st = restartApply(*yaml);
        ui.recordAudit("ui.workloads.restart", ns + "/" + name, st);
        if (!st) {
            ui.setStatusErr("Deployment restart failed", st.error());
            return;
        }
        // This reports that the apply was accepted; the code does not wait for the new pods to
        // come up.
        ui.setStatus("Deployment rollout restarted");
    }

    // Unlike the button, the menu audits both steps: the fetch as "ui.workloads.restart" and the
    // apply as "ui.workloads.restart-apply". A failed fetch therefore leaves one entry and a
    // completed restart two.
    void restartFromMenu(const std::string& name, const std::string& ns) {
        if (!pane->mayAct(ns)) return;
        // Built once, so that both entries name the same object, such as "deployments/web"; the
        // button's entry has namespace and name instead.
        std::string target = type() + "/" + name;
        auto yaml = ui.app->KubeGetResourceYAML(ui.ctx, pane->address(ns), name);
        ui.recordAudit("ui.workloads.restart", target, base::statusOf(yaml));
        if (!yaml) {
            ui.setStatusErr("Fetch YAML for restart failed", yaml.error());
            return;
        }
        auto st = restartApply(*yaml);
        ui.recordAudit("ui.workloads.restart-apply", target, st);
        if (!st) {
            ui.setStatusErr("Restart apply failed", st.error());
            return;
        }
        ui.setStatus("Deployment restarted");
    }

    // onCurrentItem fills the Pod Tools fields for pods and enables the type's buttons.
    bool onCurrentItem(const std::string& text) {
        // With no text the fields and the buttons keep the state they had.
        if (text.empty()) return false;
        const std::string t = type();
        if (t == "pods") {
            auto cut = text.find("  [", 1);
            setPodFields(std::string(base::trimSpace(text.substr(0, cut))), pane->fieldNamespace());
        }
        // Each button is set on every call, on or off, so after a change from deployments to
        // services Restart goes off as Endpoints comes on. A new type-bound button needs its line
        // here, or it stays disabled as addButtons left it.
        tree->setEnabled(hasTree(t));
        endpoints->setEnabled(t == "services");
        backends->setEnabled(t == "ingresses");
        editData->setEnabled(t == "configmaps" || t == "secrets");
        restart->setEnabled(t == "deployments");
        metrics->setEnabled(t == "pods");
        return true;
    }

    std::vector<MenuEntry> menuFor(const std::string& name) {
        const std::string t = type();
        // With no type loaded the entries would have nothing to address, so the menu is empty.
        if (t.empty()) return {};
        const std::string ns = pane->fieldNamespace();  // once for every entry of this menu
        std::vector<MenuEntry> m;
        // The entries run after menuFor has returned, so they hold copies of name and ns. A
        // namespace typed later does not redirect a menu that is already open.
        m.push_back({"Fetch YAML", [=, this] { actions->fetchYaml(name, ns); }});
        m.push_back({"Describe", [=, this] { actions->describe(name, ns); }});
        m.push_back({"Open in Operations", [=, this] { openInOperations(name, ns); }});
        // These type tests repeat those in onCurrentItem; a change to one belongs in the other, or
        // button and menu will offer different actions.
        if (t == "configmaps" || t == "secrets")
            m.push_back({"Edit Data", [=, this] { editDataOf(name, ns); }});
        if (hasTree(t)) m.push_back({"Tree", [=, this] { showTree(name, ns, "Tree failed"); }});
        if (t == "services")
            m.push_back({"Endpoints", [=, this] { showEndpoints(name, ns, false); }});
        if (t == "ingresses")
            m.push_back({"Backends", [=, this] { showBackends(name, ns, false); }});
        // This goes to the menu's own restart method, which differs from the button's in its audit
        // entries and status texts.
        if (t == "deployments") m.push_back({"Restart", [=, this] { restartFromMenu(name, ns); }});
        if (t == "pods") {
            m.push_back({"Stream Logs", [=, this] {
                             handToPodTools(name, ns,
                                            "Switch to Pod Operations and click Stream Logs");
                         }});
            m.push_back({"Exec", [=, this] {
                             handToPodTools(name, ns, "Switch to Pod Operations and run exec");
                         }});
        }
        // addButtons makes no button for Events or Copy Name. Copying needs no namespace, so only
        // the name is passed.
        m.push_back({"Events", [=, this] { actions->events(name, ns); }});
        m.push_back({"Copy Name", [=, this] { actions->copyName(name); }});
        m.push_back({"", nullptr});
        m.push_back({"Delete", [=, this] {
                         actions->deleteObject(name, ns, "Delete cancelled", "Delete failed");
                     }});
        return m;
    }
};

}  // namespace

QWidget* buildWorkloadsView(uiState& ui) {
    auto* top = new QWidget;
    top->setObjectName("workloads.view");
    auto* w = ownedBy(top, new Workloads(ui));  // lives as long as its page
    // The spec's hooks already point at w, though w->pane is assigned only when build returns.
    w->pane = ResourceListPane::build(ui, w->paneSpec());
    w->actions = ResourceListActions::install(*w->pane);
    // The buttons must exist before start below, because onCurrentItem uses their pointers
    // unchecked.
    w->addButtons();
    installItemMenu(ui, w->pane->itemList,
                    [w](const std::string& name) { return w->menuFor(name); });

    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    // The outer layout already gives 16 pixels on each side; the pane's own margins would add to
    // them.
    w->pane->page->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(w->pane->page);

    // The shared state now points into this page, and the refresh function holds w, so all three
    // may be used only while the page exists.
    ui.workloadsNsField = w->pane->nsField;
    ui.workloadsSplitter = w->pane->splitter;
    ui.workloadsRefresh = [w] { w->pane->load(); };
    // Start comes last, when the pane, actions, buttons, menu and shared pointers are all set, so
    // whatever it triggers finds them ready.
    w->pane->start();
    return top;
}

}  // namespace ui::workloads
