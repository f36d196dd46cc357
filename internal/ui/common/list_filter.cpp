// The text filter of the list views: a memo per list of the needle last applied, the rows it
// left hidden and the rows' lowered texts, so a keystroke looks only at the rows it can change.
#include "ui/common/list_filter.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractItemModel>
#include <QListWidget>

#include "base/textfmt.h"

namespace ui {

namespace {

// appendLowered appends text lower-cased as QString::toLower does it, in UTF-8. ASCII text
// (almost every name) is lowered in place, without a lowered copy of the text.
void appendLowered(std::string& out, const QString& text) {
    const char16_t* begin = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* end = begin + text.size();
    if (std::any_of(begin, end, [](char16_t c) { return c >= 0x80; })) {
        out += text.toLower().toStdString();
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(text.size()));
    std::transform(begin, end, out.begin() + static_cast<std::ptrdiff_t>(at), [](char16_t c) {
        return static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
    });
}

// FilterMemo remembers, for one list, the needle last applied and the rows it left hidden, so a
// keystroke that narrows the needle looks only at the shown rows and one that widens it only at
// the hidden ones (asking the view whether a row is hidden costs a hash lookup per row). It also
// keeps the rows' lowered texts in one buffer, read once: a keystroke searches the buffer instead
// of copying every item's text out of the list. Any change to the list's rows forgets both.
class FilterMemo final : public QObject {
  public:
    explicit FilterMemo(QListWidget* list) : QObject(list) {
        setObjectName(kName);
        const QAbstractItemModel* model = list->model();
        const auto forget = [this] { valid = indexed = false; };
        connect(model, &QAbstractItemModel::rowsInserted, this, forget);
        connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
        connect(model, &QAbstractItemModel::rowsMoved, this, forget);
        connect(model, &QAbstractItemModel::modelReset, this, forget);
        connect(model, &QAbstractItemModel::layoutChanged, this, forget);
        connect(model, &QAbstractItemModel::dataChanged, this, forget);
    }

    static FilterMemo* of(QListWidget* list) {
        QObject* found = list->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly);
        return found ? static_cast<FilterMemo*>(found) : new FilterMemo(list);
    }

    // index reads every row's lowered text into texts.
    void index(const QListWidget* list) {
        std::string all;
        std::vector<std::size_t> at;
        at.reserve(static_cast<std::size_t>(list->count()));
        for (int i = 0; i < list->count(); ++i) {
            appendLowered(all, list->item(i)->text());
            at.push_back(all.size());
        }
        texts = std::move(all);
        ends = std::move(at);
        indexed = true;
    }

    // holding marks, by row, whether the row's lowered text contains the lowered, UTF-8 needle:
    // one search through the whole buffer, a hit that runs over a row's end skipped.
    std::vector<char> holding(const std::string& needle) const {
        std::vector<char> out(ends.size(), 0);
        // One letter is found fastest by memchr, a longer needle by skipping on its last letter.
        const std::boyer_moore_horspool_searcher search(needle.begin(), needle.end());
        const auto next = [&](std::size_t from) {
            if (needle.size() == 1) return texts.find(needle[0], from);
            const auto hit =
                std::search(texts.begin() + static_cast<std::ptrdiff_t>(from), texts.end(), search);
            return hit == texts.end() ? std::string::npos
                                      : static_cast<std::size_t>(hit - texts.begin());
        };
        std::size_t from = 0, row = 0;
        while (row < ends.size()) {
            const std::size_t at = next(from);
            if (at == std::string::npos) break;
            while (ends[row] <= at) ++row;
            if (at + needle.size() <= ends[row]) {
                out[row] = 1;
                from = ends[row++];
            } else {
                from = at + 1;
            }
        }
        return out;
    }

    static constexpr const char* kName = "listFilterMemo";
    bool valid = false;
    QString needle;
    std::vector<char> hidden;  // by row
    bool indexed = false;
    std::string texts;              // every row's lowered text, one after the other
    std::vector<std::size_t> ends;  // by row: where its text ends in texts
};

}  // namespace

void applyListFilter(QListWidget* list, const std::string& needle) {
    const QString n = QString::fromStdString(std::string(base::trimSpace(needle))).toLower();
    FilterMemo* memo = FilterMemo::of(list);
    const int count = list->count();
    // A row hidden for lacking the old needle lacks any needle that contains it; a shown row
    // holds any needle the old one contains.
    bool onlyShown = false, onlyHidden = false;
    if (memo->valid && memo->hidden.size() == static_cast<std::size_t>(count)) {
        onlyShown = n.contains(memo->needle);
        onlyHidden = memo->needle.contains(n);
        if (onlyShown && onlyHidden) return;  // the same needle
    } else {
        memo->hidden.assign(static_cast<std::size_t>(count), 0);
        for (int i = 0; i < count; ++i)
            memo->hidden[static_cast<std::size_t>(i)] = list->isRowHidden(i);
    }
    const std::string key = n.toStdString();
    // Only rows the keystroke can change are looked at; none, and the buffer is not searched.
    const auto looked = [&](std::size_t row) {
        const bool wasHidden = memo->hidden[row];
        return !((onlyShown && wasHidden) || (onlyHidden && !wasHidden));
    };
    bool anyLooked = false;
    for (std::size_t row = 0; row < memo->hidden.size() && !anyLooked; ++row)
        anyLooked = looked(row);
    std::vector<char> holds;
    if (!key.empty() && anyLooked) {
        if (!memo->indexed) memo->index(list);
        holds = memo->holding(key);
    }
    std::vector<std::pair<int, bool>> changed;
    for (int i = 0; i < count; ++i) {
        const auto row = static_cast<std::size_t>(i);
        if (!looked(row)) continue;
        const bool wasHidden = memo->hidden[row];
        const bool hide = !key.empty() && !holds[row];
        if (wasHidden != hide) changed.emplace_back(i, hide);
    }
    memo->needle = n;
    memo->valid = true;
    if (changed.empty()) return;
    // One repaint for all the rows that change, not one request per row.
    const bool updates = list->updatesEnabled();
    list->setUpdatesEnabled(false);
    for (const auto& [row, hide] : changed) {
        list->setRowHidden(row, hide);
        memo->hidden[static_cast<std::size_t>(row)] = hide;
    }
    // Laid out before the repaint: a paint over the old layout draws every row that was hidden
    // between the visible ones (ten times the screen's rows when a filter is erased).
    list->doItemsLayout();
    list->setUpdatesEnabled(updates);
}

}  // namespace ui
