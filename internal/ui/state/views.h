// The fourteen views in sidebar order, and where each keeps its stack index and refresh function.
#pragma once

#include <functional>

#include "ui/state/ui_state.h"

namespace ui {

// View names a view; its value is its sidebar row and its page of the view stack.
enum class View {
    Clusters,
    Workloads,
    Security,
    Cluster,
    Operations,
    Audit,
    Helm,
    GitOps,
    Events,
    Insights,
    RBAC,
    Hubble,
    Operators,
    Plugins,
};
inline constexpr int kViewCount = 14;

// ViewSlots are a view's stack-index field and refresh slot in uiState (refresh is null for
// Operations, which has none).
struct ViewSlots {
    int uiState::*index;
    std::function<void()> uiState::*refresh;
};

// viewSlots is the slots of view v.
const ViewSlots& viewSlots(View v);

// viewIndex is the stack index stored for view v.
int viewIndex(const uiState& ui, View v);

// showView shows view v's page; the sidebar row and the session's active view stay.
void showView(uiState& ui, View v);

}  // namespace ui
