// The fourteen views' slots in uiState, indexed by View.
#include "ui/state/views.h"

#include <QStackedWidget>

#include <iterator>

namespace ui {

namespace {

// Ties each View to the uiState members that hold its stack index and refresh function; the
// functions below go through this table. Rows are picked by the enumerator's value, so they must
// follow the order of View, where Plugins comes last, not the order of the fields in uiState.
const ViewSlots kSlots[] = {
    {&uiState::clustersIdx, &uiState::clustersRefresh},
    {&uiState::workloadsIdx, &uiState::workloadsRefresh},
    {&uiState::securityIdx, &uiState::securityRefresh},
    {&uiState::clusterIdx, &uiState::clusterRefresh},
    {&uiState::opsIdx, nullptr},
    {&uiState::auditIdx, &uiState::auditRefresh},
    {&uiState::helmIdx, &uiState::helmRefresh},
    {&uiState::gitopsIdx, &uiState::gitopsRefresh},
    {&uiState::eventsIdx, &uiState::eventsRefresh},
    {&uiState::insightsIdx, &uiState::insightsRefresh},
    {&uiState::rbacIdx, &uiState::rbacRefresh},
    {&uiState::hubbleIdx, &uiState::hubbleRefresh},
    {&uiState::operatorsIdx, &uiState::operatorsRefresh},
    {&uiState::pluginsIdx, &uiState::pluginsRefresh},
};
// Catches a missing or extra row, but not two rows swapped.
static_assert(std::size(kSlots) == kViewCount);

}  // namespace

const ViewSlots& viewSlots(View v) {
    return kSlots[static_cast<int>(v)];
}

int viewIndex(const uiState& ui, View v) {
    return ui.*viewSlots(v).index;
}

void showView(uiState& ui, View v) {
    if (ui.stack) ui.stack->setCurrentIndex(viewIndex(ui, v));
}

}  // namespace ui
