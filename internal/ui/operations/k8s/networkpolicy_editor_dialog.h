// The network-policy editor: a modeless dialog composing one NetworkPolicy from rule lists.
#pragma once

#include <string>

namespace ui {
struct uiState;
}

namespace ui::operations::k8s {

// openNetworkPolicyEditor opens a new editor with the namespace and name, empty rule lists and
// both policy types checked, and returns at once; the dialog is destroyed when it closes.
void openNetworkPolicyEditor(uiState& ui, const std::string& ns, const std::string& name);

}  // namespace ui::operations::k8s
