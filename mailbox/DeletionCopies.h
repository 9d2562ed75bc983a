// Copies of the messages a deletion removes, so that nothing deleted is
// lost: with copies chosen, every message about to be deleted is fetched
// whole (RETR) instead of by its header, its data written into tmp/ of a
// Maildir as it arrives, checked against LIST's size and synced; a copy is
// delivered into new/ only once its message proved to be the listed one,
// and the DELE goes only after its copy is on the disk. A message whose
// copy could not be made is not deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mailbox/Maildir.h"
#include "mailbox/MessageCommands.h"

// What the user chose in the confirmation of a deletion; it lasts for the run.
struct CCopyChoice {
    bool m_bKeepCopies = false;
    std::string m_strFolder;  // a path in the file system's bytes
};

// Where copies go unless the user chooses another folder:
// $XDG_DATA_HOME/spoolix/deleted, or ~/.local/share/spoolix/deleted when
// the variable is unset, empty or not an absolute path.
std::string DefaultCopyFolder();

// The copies of one deletion pass. The caller keeps the object, so that the
// copies written are known also after the pass failed or was stopped.
class CDeletionCopies : public IRetrievedData {
public:
    struct Kept {
        int index;   // table index of the record
        int number;  // its message number in the deletion's conversation
        std::string file;
    };

    // maildir is prepared and outlives the object.
    explicit CDeletionCopies(const CMaildir& maildir);
    ~CDeletionCopies() override;

    // progress gets the bytes of the messages' data copied so far.
    void OnProgress(std::function<void(uint64_t bytes)> progress) {
        m_progress = std::move(progress);
    }

    // The data of message number as RETR brings it.
    void Begin(int number, long size) override;
    void Data(std::string_view bytes) override;
    void End() override;
    // RETR of number was refused after a positive LIST: the server's words.
    void NoteRefusal(int number, const std::string& answer);

    // True when RETR of number was refused.
    bool Refused(int number) const;
    // Why the copy of number cannot be kept (CP932); empty when it is whole,
    // of LIST's size and synced in tmp/.
    std::string Failure(int number) const;
    // Delivers the copy of number (the message of table index) into new/:
    // with syncFolder new/ is synced too, and the copy is then on the disk;
    // without, SyncKept must follow before any DELE. Empty when done, else
    // why not (CP932).
    std::string Keep(int index, int number, bool syncFolder);
    // Syncs new/ after copies kept without sync; empty when done.
    std::string SyncKept();

    const std::vector<Kept>& Written() const { return m_kept; }
    const CMaildir& Folder() const { return m_maildir; }

private:
    struct Copy {
        std::unique_ptr<CMaildirDelivery> file;
        long size = 0;
        std::string failure;   // CP932, empty while the copy is good
        bool refused = false;  // RETR was refused
    };

    const CMaildir& m_maildir;
    std::function<void(uint64_t)> m_progress;
    std::map<int, Copy> m_copies;  // by message number
    Copy* m_pCurrent = nullptr;
    uint64_t m_nBytes = 0;
    std::vector<Kept> m_kept;
};

// A progress of done out of total bytes as the steps of a progress bar
// (both at most INT_MAX).
std::pair<int, int> ProgressSteps(uint64_t done, uint64_t total);

// The box paragraph that tells which copies were written, and where (CP932).
std::string CopiesWrittenText(const CDeletionCopies& copies);
