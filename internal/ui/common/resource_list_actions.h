// The actions on the items of the Workloads and Security frame: the single-object actions both
// views offer, the batch row over the selection and Fetch YAML on a double click.
#pragma once

#include <string>

namespace ui {

class ResourceListPane;
struct uiState;

class ResourceListActions final {
  public:
    // install adds the batch row (Copy Selected, Describe Selected, Delete Selected, Export JSON,
    // Export CSV) and Fetch YAML on a double-clicked item to the pane; the actions live as long
    // as the pane's page.
    static ResourceListActions* install(ResourceListPane& pane);

    // The single-object actions, on the pane's current type in namespace ns (the field's text
    // when the action started; the menu reads it once when it opens); each checks the pane's
    // mayAct first. Delete questions name the namespace of a namespaced type.
    void fetchYaml(const std::string& name, const std::string& ns);
    void describe(const std::string& name, const std::string& ns);
    void events(const std::string& name, const std::string& ns);
    void deleteObject(const std::string& name, const std::string& ns,
                      const std::string& cancelledText, const std::string& failPrefix);
    void copyName(const std::string& name);

  private:
    explicit ResourceListActions(ResourceListPane& pane);
    void copySelected();
    void describeSelected();
    void deleteSelected();
    void exportVisible(bool csv);
    std::string deleteQuestion(const std::string& what, const std::string& ns) const;

    ResourceListPane& m_pane;
    uiState& m_ui;
};

}  // namespace ui
