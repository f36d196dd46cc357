// Tests that every file the application reads from its own folder is read bounded: a FIFO or an
// endless device at an own file's name is refused at once instead of holding the window.
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/fileutil.h"
#include "core/app.h"
#include "core/store_encrypted.h"
#include "fixtures/tempdir.h"
#include "fixtures/watched_fifo.h"

namespace {

using base::Context;

// Only the ID is set. The same profile seeds the sealed store and is what the save operation
// writes.
core::ClusterProfile profile() {
    core::ClusterProfile p;
    p.ID = "p";
    return p;
}

// A FIFO store.key held the start for good and a store.key linked to /dev/zero read forever.
TEST(OwnFiles, AFifoOrAnEndlessDeviceIsRefusedWithoutWaiting) {
    // The two block in different ways: opening a FIFO to read normally waits for a writer, while
    // /dev/zero opens at once but never reaches an end.
    enum class Special { Fifo, DevZero };
    using Op = std::function<std::string(core::App&)>;
    // Folds success and failure into one string, so a single comparison covers both. No case
    // expects "<ok>", so an operation that wrongly succeeds shows up as a mismatch.
    auto text = [](const base::Status& st) { return st.ok() ? "<ok>" : st.error().text(); };
    const Op list = [text](core::App& a) {
        return text(base::statusOf(a.ListClusters(Context::background())));
    };
    const Op save = [text](core::App& a) {
        return text(a.UpsertCluster(Context::background(), profile()));
    };
    const Op presets = [text](core::App& a) {
        return text(base::statusOf(a.ListAuditPresets(Context::background())));
    };
    const Op audit = [text](core::App& a) {
        return text(base::statusOf(a.ListAudit(Context::background(), 0)));
    };
    // Goes to the log object directly, so the expected text is that of the append itself.
    const Op append = [text](core::App& a) {
        return text(a.Audit->Append(Context::background(), core::AuditEntry{}));
    };
    const Op exportConfig = [text](core::App& a) { return text(base::statusOf(a.ExportConfig())); };
    const struct {
        const char* name;
        std::string file;
        Special special;
        bool sealedStore;  // a store exists, so its key is read
        Op op;
        std::string want;  // "@": the file's path
    } cases[] = {
        {"FIFO store key, list", "store.key", Special::Fifo, true, list,
         "decrypt store: store key: @ is not a regular file"},
        {"store key on /dev/zero, list", "store.key", Special::DevZero, true, list,
         "decrypt store: store key: @ is not a regular file"},
        {"FIFO store key, first save", "store.key", Special::Fifo, false, save,
         "encrypt store: store key: @ is not a regular file"},
        {"FIFO store", "clusters.json", Special::Fifo, false, list,
         "read store: @ is not a regular file"},
        {"store on /dev/zero", "clusters.json", Special::DevZero, false, list,
         "read store: @ is not a regular file"},
        {"FIFO presets", "audit-presets.json", Special::Fifo, false, presets,
         "@ is not a regular file"},
        {"FIFO audit log, list", "audit.log", Special::Fifo, false, audit,
         "open audit log: @ is not a regular file"},
        {"FIFO audit log, append", "audit.log", Special::Fifo, false, append,
         "open audit log: @ is not a regular file"},
        {"FIFO session, export", "session.json", Special::Fifo, false, exportConfig,
         "read session.json: @ is not a regular file"},
        {"audit log on /dev/zero, export", "audit.log", Special::DevZero, false, exportConfig,
         "read audit.log: @ is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        // Upsert through a separate store writes clusters.json and its store.key. Removing the key
        // frees that name for the special file and leaves a store that cannot be read without it,
        // hence "decrypt store" in those cases. The first-save case has no store yet and meets the
        // key while encrypting.
        if (c.sealedStore) {
            core::EncryptedClusterStore store(dir.file("clusters.json"));
            ASSERT_TRUE(store.Upsert(Context::background(), profile()).ok());
            ASSERT_EQ(::unlink(dir.file("store.key").c_str()), 0);
        }
        const std::string path = dir.file(c.file);
        // Declared outside the branch so that the watched FIFO lasts until the operation has been
        // checked. It stays empty in the /dev/zero cases.
        std::optional<fixtures::WatchedFifo> fifo;
        if (c.special == Special::Fifo) {
            fifo.emplace(path);
            ASSERT_TRUE(fifo->made());
        } else {
            ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
        }
        // The special file is in place before the start, and the start must still succeed: the
        // refusal belongs to the operation that reads the file.
        auto app = core::NewApp(core::Config{dir.path()});
        ASSERT_TRUE(app.ok()) << app.error().text();
        std::string want = c.want;
        // Puts the temporary path where the "@" stands, so "read store: @ is not a regular file"
        // names this case's clusters.json. Each want needs one "@": without it find gives npos and
        // replace throws.
        want.replace(want.find('@'), 1, path);
        EXPECT_EQ(c.op(**app), want);
    }
}

}  // namespace
