// The quick-resource forms of the Kubernetes Resources sub-view: their widgets and handlers.
#pragma once

#include <string>
#include <vector>

#include "ui/operations/k8s/quick_templates.h"

class QLineEdit;
class QPushButton;
class QWidget;

namespace ui {
struct uiState;
}

namespace ui::operations::k8s {

// QuickForm is one built form: its widget, its line edits in row order and its buttons.
struct QuickForm {
    QWidget* widget = nullptr;
    std::vector<QLineEdit*> fields;
    QPushButton* load = nullptr;
    QPushButton* apply = nullptr;
    QPushButton* advanced = nullptr;  // NetworkPolicy only: "Advanced Editor"
};

// buildQuickForm builds the form of one kind: a form layout with one line edit per label (with
// the kind's presets) and the "Actions" row holding "Load" and "Apply".
QuickForm buildQuickForm(const QuickFormSpec& spec);

// buildNetpolForm builds the NetworkPolicy form, which also has "Advanced Editor".
QuickForm buildNetpolForm();

// loadResourceYAML fetches loadType:ns/name into the manifest editor and shows the Manifest
// Editor sub-view; guard "Set <kind> namespace and name", failure "Load <Kind> failed".
void loadResourceYAML(uiState& ui, const std::string& loadType, QLineEdit* nsField,
                      QLineEdit* nameField, const std::string& kind);

// connectQuickForm wires the form's Load, Apply (and Advanced Editor) buttons to its handlers.
void connectQuickForm(uiState& ui, QuickKind kind, const QuickForm& form);

}  // namespace ui::operations::k8s
