// The engine's archive, its level walk and its retrieves.

#include "ws/qrtasks/DQR.h"

#include "QueryLevels.h"

#include "ws/entities/ApplicationEntityList.h"
#include "ws/studydb/DICOMDatabase.h"

#include <algorithm>
#include <cstdio>

namespace ws {

// Both records start at the top level of the root. topQuery keeps the starting query so that GoUp
// and FindAgain can return to it after query has been narrowed by chosen results.
DQR::DQR(DICOMDatabase* database) : database_(database) {
    query.SetTopLevel(root_, nullptr);
    topQuery.Copy(query);
    topQuery.SetLevelValue(query.Level());
}

// Stop joins the task thread, which works on this object's members and so must end before they go.
DQR::~DQR() { Stop(); }

// A request of the engine is cancelled at its next response when whoever
// drives the engine asks it to end.
void DQR::CancelWhenAsked(EntityUser& user) {
    // Without a callback no handler is installed and the request runs to its end. The handler
    // captures the engine, so the EntityUser must not outlive it; the methods here keep it as a
    // local.
    if (!cancelled) return;
    user.SetProgress([this](int code, int) { return code == progress::kPollCancel && cancelled() ? 1 : 0; });
}

// --- the archive ---

bool DQR::SelectArchive(int index, bool connect) {
    if (!database_) {
        archive_ = 0;
        return false;
    }
    // The entry is copied under the list's lock. After the unlock the pointer is only compared
    // with null, since the list may change from then on.
    ApplicationEntity entity;
    ApplicationEntityList& list = database_->Archives();
    list.Lock();
    ApplicationEntity* entry = list.GetAt(index);
    if (entry) entity.Assign(*entry);
    list.Unlock();
    if (!entry) return false;
    // Choosing the same archive again keeps the known link state; another archive has to be
    // checked anew.
    if (index != archive_) linkState_ = kLinkUnchecked;
    archive_ = index;
    std::fill(std::begin(positions), std::end(positions), 0u);
    // This drops the query and the results only when the root differs. Between two archives of the
    // same root they stay, and just the positions are reset.
    SetRoot(entity.root);
    return connect ? Connect() : true;
}

bool DQR::SetRoot(int root) {
    // Roots 1 and 2 are kept and anything else becomes 0, so 3 is stored as 0. False means that
    // the root was already set, not that it failed.
    const int value = root == 1 || root == 2 ? root : 0;
    if (value == root_) return false;
    root_ = value;
    query.SetTopLevel(root_, nullptr);
    topQuery.Copy(query);
    topQuery.SetLevelValue(query.Level());
    ClearResults();
    return true;
}

bool DQR::Connect() {
    if (!database_) return false;
    EntityUser user(*database_, 0);
    CancelWhenAsked(user);
    lastResult_ = user.EchoAt(archive_);
    linkState_ = lastResult_.Succeeded() ? kLinkConnected : kLinkFailed;
    return linkState_ == kLinkConnected;
}

bool DQR::GetArchive(ApplicationEntity& entity) {
    if (!database_) return false;
    ApplicationEntityList& list = database_->Archives();
    list.Lock();
    ApplicationEntity* entry = list.GetAt(archive_);
    if (entry) entity.Assign(*entry);
    list.Unlock();
    return entry != nullptr;
}

int DQR::TopLevel() const { return qrlevels::TopLevel(root_); }
int DQR::BottomLevel() const { return qrlevels::BottomLevel(root_); }
bool DQR::IsAtTopLevel() const { return query.Level() == TopLevel(); }
bool DQR::IsAtBottomLevel() const { return query.Level() == BottomLevel(); }
bool DQR::IsAtPatientLevel() const { return root_ != 1 && query.Level() == kLevelPatient; }

// A wish to schedule holds only for a remote archive with background retrieves on; otherwise the
// flag is stored as false even when true was asked.
void DQR::SetScheduleRetrieve(bool flag) { scheduleRetrieves = flag && !IsLocal() && backgroundRetrieves; }

// --- queries ---

void DQR::ClearResults() {
    results.clear();
    std::fill(std::begin(positions), std::end(positions), 0u);
}

// True means that the archive answered, even with no results; false means that no identifier could
// be built or the exchange failed. With goUpWhenEmpty an empty answer moves the query up one level
// and asks again, until something is found or ChangeLevel finds no level above.
bool DQR::RunFind(bool goUpWhenEmpty) {
    if (!database_) return false;
    for (;;) {
        if (!query.BuildQuery(identifier, true, root_)) return false;
        EntityUser user(*database_, 0);
        CancelWhenAsked(user);
        // The request works on a copy, so identifier still shows what was asked once the exchange
        // is over.
        DICOMDataObject asked;
        asked.Copy(identifier);
        lastResult_ = user.FindAt(archive_, asked, results, root_, 0);
        if (!lastResult_.exchanged) return false;
        if (!goUpWhenEmpty || !results.empty() || !query.ChangeLevel(false, root_)) return true;
        // Back at the top, the saved query replaces the narrowed one, so keys picked up from
        // results on the way down no longer restrict the search.
        if (query.Level() == TopLevel()) {
            query.Copy(topQuery);
            query.SetLevelValue(TopLevel());
        }
    }
}

bool DQR::FindFromTop(const DICOMRecord& record) {
    std::fill(std::begin(positions), std::end(positions), 0u);
    query.Copy(record);
    query.SetLevelValue(record.Level());
    if (!keepLevel) qrlevels::SetTop(query, root_);
    // Saved after SetTop, so a later return to the top repeats the query as it was really sent.
    topQuery.Copy(query);
    topQuery.SetLevelValue(query.Level());
    return RunFind(false);
}

bool DQR::Find(const DICOMRecord& record, Array<DICOMRecord>* list) {
    std::fill(std::begin(positions), std::end(positions), 0u);
    // An owning list is emptied first, so a failed find leaves it empty. Any other list is changed
    // only after a find that succeeds.
    if (list && list->Owns()) list->RemoveAll();
    bool ok = false;
    // A record below the top level is searched at its own level. topQuery is prepared from it
    // separately, so that GoUp still has a top query to return to.
    if (record.Level() > TopLevel()) {
        topQuery.Copy(record);
        topQuery.SetLevelValue(record.Level());
        qrlevels::SetTop(topQuery, root_);
        query.Copy(record);
        query.SetLevelValue(record.Level());
        qrlevels::PrepareLevel(query, !keepLevel, root_);
        ok = RunFind(false);
    } else {
        ok = FindFromTop(record);
    }
    if (ok && list) GetResults(*list);
    return ok;
}

bool DQR::FindAgain() {
    query.Copy(topQuery);
    query.SetLevelValue(TopLevel());
    return RunFind(false);
}

bool DQR::GoUp() {
    // With no level above, nothing is sent, the results stay and the call still counts as a
    // success.
    if (!query.ChangeLevel(false, root_)) return true;
    if (query.Level() == TopLevel()) {
        query.Copy(topQuery);
        query.SetLevelValue(TopLevel());
    }
    return RunFind(false);
}

bool DQR::GoDown(int resultIndex) {
    if (resultIndex < 0 || resultIndex >= ResultCount()) return false;
    // Remembers the chosen row per level, with the slot held between 0 and 3: level 1 uses slot 0,
    // level 4 slot 3, and a level of 0 or above 4 falls back to the nearest slot.
    positions[std::min<int>(query.Level(), 4) - 1 < 0 ? 0 : std::min<int>(query.Level(), 4) - 1] =
        static_cast<unsigned>(resultIndex);
    // The chosen result must be read before ChangeLevel, while query still stands at the level the
    // results belong to. Its values then narrow the query one level down.
    query.ReadLevel(*results[static_cast<std::size_t>(resultIndex)], true);
    if (!query.ChangeLevel(true, root_)) return true;
    return RunFind(false);
}

bool DQR::RunSavedQuery(int index) {
    if (!database_) return false;
    DICOMRecord saved;
    ApplicationEntityList& list = database_->Archives();
    list.Lock();
    ApplicationEntity* entry = list.GetAt(archive_);
    // A negative index is ruled out before the cast, which would turn -1 into 4294967295. The
    // stored query belongs to the list, so it is copied before the unlock.
    DICOMRecord* stored = entry && index >= 0 ? entry->Queries().At(static_cast<std::uint32_t>(index)) : nullptr;
    if (stored) {
        saved.Copy(*stored);
        saved.SetLevelValue(stored->Level());
    }
    list.Unlock();
    if (!stored) return false;
    // Done on the copy, after the lock is released, so the preset stored with the archive is not
    // touched.
    saved.RefreshQueryPreset();
    return Find(saved, nullptr);
}

int DQR::GetResults(Array<DICOMRecord>& list) {
    list.RemoveAll();
    for (const auto& result : results) {
        // Each record starts as the current query and then takes the result's values, so it also
        // carries the keys of the levels above that led to it.
        DICOMRecord record(query);
        record.SetLevelValue(query.Level());
        record.ReadLevel(*result, true);
        list.Add(record);
    }
    return static_cast<int>(list.Count());
}

bool DQR::GetResult(int index, DICOMRecord& record, char& mark) {
    if (index < 0 || index >= ResultCount()) return false;
    DICOMDataObject& result = *results[static_cast<std::size_t>(index)];
    record.Copy(query);
    record.SetLevelValue(query.Level());
    record.ReadLevel(result, true);
    // (0088,0130) is the Storage Media File-Set ID. Its first character becomes the mark, so "N12"
    // gives 'N'; a missing or empty value gives 'I'.
    char media[65] = {};
    mark = result.GetString(media, sizeof media, 0x0088, 0x0130) && media[0] ? media[0] : 'I';
    return true;
}

// --- retrieves ---

bool DQR::AddTaskFor(std::uint8_t kind, std::uint32_t destination) {
    DQRTask task;
    task.kind = kind;
    task.archive = static_cast<std::uint32_t>(archive_);
    task.destination = destination;
    task.attempts = 2;
    task.root = static_cast<std::uint8_t>(root_);
    task.query.Copy(query);
    task.query.SetLevelValue(query.Level());
    // A refusal by the scheduler is the user's choice and not an error: nothing is queued and the
    // caller still gets true.
    if (task.PrepareRun(scheduleRetrieves)) AddTask(task);
    return true;
}

bool DQR::Retrieve(bool asTask) {
    if (!database_) return false;
    DICOMDataObject retrieve;
    // Built before the choice between task and direct retrieve, so a query that cannot be
    // expressed is refused at once. A task does not use this object; it builds its own from its
    // copy of the query.
    if (!query.BuildQuery(retrieve, false, root_)) return false;
    if (backgroundRetrieves && asTask) return AddTaskFor(kTaskRetrieve, 0);
    EntityUser user(*database_, 0);
    CancelWhenAsked(user);
    lastResult_ = user.GetAt(archive_, retrieve, root_, 0);
    return lastResult_.Succeeded();
}

bool DQR::RetrieveResult(int index, bool asTask, bool askLocal) {
    if (!database_ || index < 0 || index >= ResultCount()) return false;
    // This changes the engine's query, which stays narrowed to the chosen result after the call.
    query.ReadLevel(*results[static_cast<std::size_t>(index)], true);
    database_->RememberRequest(query, false);
    DICOMRecord keys;
    keys.CopyKeys(query, true);
    // Without a key the count would be the whole database, not this study.
    if (askLocal && !IsLocal() && qrlevels::HasAnyKey(keys)) {
        double megabytes = 0;
        const int local = database_->ComputeSize(keys, megabytes);
        // Up to 10 local images the retrieve goes ahead without a question; from 11 on the user
        // chooses. With no prompt installed the answer counts as No, which retrieves.
        if (local > 10) {
            ApplicationEntity archive;
            GetArchive(archive);
            char question[1024];
            std::snprintf(question, sizeof question,
                          " %s\nYou have %d matching images, already\nloaded on your PC. Do you want to open "
                          "them?\n\nClick \"Yes\" to open them from your PC,\nClick \"No\"  to reload from %s",
                          query.GetDescription(64, false).c_str(), local, archive.Name().c_str());
            const IArchivePrompt::Answer answer = prompt ? prompt->Ask(question) : IArchivePrompt::Answer::No;
            // Cancelling is not a failure, so it returns true without loading anything.
            if (answer == IArchivePrompt::Answer::Cancel) return true;
            if (answer == IArchivePrompt::Answer::Yes) {
                DICOMDataObject four;
                keys.WriteToObject(four, nullptr, 0);
                database_->OpenObject(four);
                return true;
            }
        }
    }
    return Retrieve(asTask);
}

bool DQR::RetrieveRecord(const DICOMRecord& record, bool asTask) {
    // The retrieve is made at the deepest level for which the record has a key, unless keepLevel
    // asks for the record's own. A record with no key from the top level down is refused before
    // query and topQuery are changed.
    const int keys = qrlevels::DeepestKeyLevel(record, root_);
    if (keys < TopLevel()) return false;
    topQuery.Copy(record);
    topQuery.SetLevelValue(record.Level());
    qrlevels::SetTop(topQuery, root_);
    query.Copy(record);
    query.SetLevelValue(keepLevel ? record.Level() : keys);
    return Retrieve(asTask);
}

bool DQR::MoveTo(bool asTask, const char* destinationTitle) {
    if (!database_ || !destinationTitle) return false;
    // A title that is not in the list gives a negative index and ends the move. A task carries
    // this list position, while the direct move below sends the title itself.
    const int destination = database_->Archives().FindByTitle(destinationTitle);
    if (destination < 0) return false;
    DICOMDataObject move;
    if (!query.BuildQuery(move, false, root_)) return false;
    if (backgroundRetrieves && asTask) return AddTaskFor(kTaskMove, static_cast<std::uint32_t>(destination));
    EntityUser user(*database_, 0);
    CancelWhenAsked(user);
    lastResult_ = user.MoveAt(archive_, move, destinationTitle, root_, 0);
    return lastResult_.Succeeded();
}

bool DQR::MoveResultTo(int index, const char* destinationTitle, bool asTask) {
    if (!destinationTitle || !database_ || index < 0 || index >= ResultCount()) return false;
    query.ReadLevel(*results[static_cast<std::size_t>(index)], true);
    return MoveTo(asTask, destinationTitle);
}

int DQR::DeleteLocalResult(int index) {
    if (!IsLocal() || !database_) return 0;
    DICOMRecord record;
    char mark = 0;
    if (!GetResult(index, record, mark)) return 0;
    // With a definite patient ID the keys are enough to name what goes, so the other fields are
    // opened up. Without one they stay and keep the deletion narrow.
    if (IsDefinite(record.GetField(rec::PatID))) record.WildcardNonKeys();
    return database_->Delete(record);
}

int DQR::FindAndRetrieveAll(const DICOMRecord& record, Array<DICOMRecord>& list) {
    if (!database_) return 0;
    // The matches are held in a list of their own, because RetrieveRecord overwrites query and
    // topQuery during the loop.
    Array<DICOMRecord> found;
    if (!Find(record, &found)) return 0;
    const int most = IsLocal() ? kMaxLocalRetrieved : kMaxRemoteRetrieved;
    int moved = 0;
    // Stops at the limit for local or remote archives. The count is of records handled, whatever
    // each retrieve returned; for the local archive they are only remembered and listed.
    for (auto* node = found.First(); node && moved < most; node = node->next, ++moved) {
        database_->RememberRequest(node->element, false);
        if (!IsLocal()) RetrieveRecord(node->element, false);
        list.Add(node->element);
    }
    return moved;
}

int FindInAllArchives(DICOMDatabase& database, const DICOMRecord& query, Array<DICOMRecord>& results) {
    std::vector<int> marked;
    ApplicationEntityList& list = database.Archives();
    list.Lock();
    // Starts at 1 because entry 0 is the workstation itself. Only positions are collected under
    // the lock; the searches follow after it, since SelectArchive takes the same lock and the
    // network may be slow.
    for (int i = 1; i < static_cast<int>(list.Count()); ++i)
        if (list.GetAt(i)->properties & kSearchAllArchives) marked.push_back(i);
    list.Unlock();
    int found = 0;
    for (int index : marked) {
        // A new engine per archive keeps the root, query and results of one search out of the
        // next.
        DQR engine(&database);
        if (engine.SelectArchive(index, false)) found += engine.FindAndRetrieveAll(query, results);
    }
    return found;
}

}  // namespace ws
