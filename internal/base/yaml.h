// YAML read into and written from JSON values, the way kubectl reads manifests and prints objects.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace base {

// parseYaml reads the first document of text into JSON values with YAML 1.1 scalar rules, as
// kubectl converts manifests and kubeconfig files to JSON: y/n/yes/no/on/off/true/false (lower,
// Capitalised and upper case) are booleans; "", ~, null are null; 0755 and 0o755 are octal, 0x hex,
// 0b binary, "_" is ignored in numbers; integers stay int64 (uint64 above int64, a double beyond
// uint64); floats are doubles; timestamps and "1:30" stay strings; quoted scalars and !!str are
// strings; !!binary is Base64-decoded; anchors, aliases and "<<" merge keys are resolved; a later
// duplicate key replaces the earlier value. Map keys become strings (numbers and booleans in their
// printed form). An empty text gives null. Later documents are not read.
// Fails (kind Invalid) with "yaml: line L, column C: <problem>" for a syntax error, an unknown
// alias, a null or collection key, a value a tag cannot hold, .inf/.nan (JSON cannot hold them),
// excessive alias expansion (by node count, or aliases copying more than 32 MiB) or nesting deeper
// than 10000.
Result<json::value> parseYaml(std::string_view text);

// parseYamlDocuments reads every document of a "---"-separated stream, each as parseYaml does;
// an empty document is kept as null. An empty text gives no documents. Fails like parseYaml.
Result<std::vector<json::value>> parseYamlDocuments(std::string_view text);

// writeYaml prints v exactly as `kubectl get -o yaml` prints the same JSON: block style, two-blank
// indent, list items of a map value at the key's column, keys in kubectl's order (numbers inside
// keys compared by value, letters after other characters), strings that would read back as another
// type double-quoted, multi-line strings as literal blocks, long texts folded at 80 columns, "{}"
// and "[]" for empty containers, numbers as Go prints them (integers beyond int64 as kubectl's
// float64), a final newline. Invalid UTF-8 is written as U+FFFD. Returns "" only if libyaml's
// emitter fails, which valid UTF-8 input does not make it do.
std::string writeYaml(const json::value& v);

// YamlDocumentReader splits a manifest into its documents line by line, as kubectl's manifest
// reader does: a line that begins with "---" separates documents; it ends the current document
// when that holds a line (and is dropped), else it becomes the new document's first line.
class YamlDocumentReader final {
  public:
    explicit YamlDocumentReader(std::string_view text) : m_text(text) {}

    // next returns the next document's text as read (untrimmed), or nullopt at the end of the
    // input. Fails with "invalid Yaml document separator: <rest>" when anything but blanks or a
    // "#" comment follows the three dashes.
    Result<std::optional<std::string>> next();

  private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace base
