/*
 * Decides when a task may run, runs it and stores it. Execute first checks the window and the
 * attempts, uses up one attempt, and only then builds the request and hands it to an EntityUser,
 * the notification peer or the database, according to the kind. A synchronisation runs further
 * tasks of its own, one retrieve for each study it lacks. The scheduler and the id counter are
 * shared by all tasks, the first behind a mutex and the second atomic. Both storage formats use
 * one routine for loading and saving, and a loaded task gets a new id.
 */
#include "ws/qrtasks/DQRTask.h"

#include "ws/dbservices/EntityUser.h"
#include "ws/dicomnet/Socket.h"
#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/TextHelpers.h"
#include "ws/foundation/XML.h"
#include "ws/studydb/DICOMDatabase.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace ws {
namespace {

// The default window of a task, and of a task without a scheduler, minutes.
constexpr int kDefaultWindowMinutes = 20;
// A window shorter than nothing is given this length, minutes.
constexpr int kShortestWindowMinutes = 10;
// How far a synchronisation looks ahead once it has seen a study, seconds.
constexpr double kSynchroniseAhead = 157680000.0;
// Ends a notification text (the peer reads up to it).
constexpr char kNotificationEnd = 0x1C;

std::mutex g_schedulerLock;
DQRTask::Scheduler g_scheduler;
std::atomic<std::uint32_t> g_lastId{0};

DateTime Now() {
    DateTime now;
    now.SetNow();
    return now;
}

DateTime MinutesFromNow(double minutes) {
    DateTime t = Now();
    t.AddSeconds(minutes * 60.0);
    return t;
}

// The notification peer reads tags: a value must not end its tag or start
// another, so the characters that delimit them are written as entities.
std::string EscapedValue(const char* text) {
    // Null text gives an empty value.
    std::string out;
    for (const char* c = text ? text : ""; *c; ++c) {
        switch (*c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control characters are dropped, among them 0x1C, which would end the
                // notification early. The cast keeps bytes from 0x80 up: where char is signed,
                // 0xE9 would compare as -23 and be lost.
                if (static_cast<unsigned char>(*c) >= 0x20) out.push_back(*c);
        }
    }
    return out;
}

// The value of a record's field as a notification shows it: "*" is none.
std::string FieldValue(const DICOMRecord& record, int field) {
    const char* text = record.GetField(field);
    return HasNonWildcard(text) ? EscapedValue(text) : std::string();
}

// A requestor asks before each response whether to cancel.
void CancelWhen(EntityUser& user, const std::function<bool()>& stopping) {
    if (!stopping) return;
    // The handler holds its own copy of the callback, so it does not depend on the caller's
    // object.
    user.SetProgress([stopping](int code, int) { return code == progress::kPollCancel && stopping() ? 1 : 0; });
}

}  // namespace

void DQRTask::SetScheduler(Scheduler scheduler) {
    std::lock_guard lock(g_schedulerLock);
    g_scheduler = std::move(scheduler);
}

// The increment is atomic, so tasks made in different threads get different ids. The first id is
// 1, which leaves 0 free to mean no task until the counter wraps.
std::uint32_t DQRTask::NewId() { return ++g_lastId; }

// Only a newly made task takes a new id. The copy operations are the default ones and keep it,
// which lets the engine run a copy and find the stored task again.
DQRTask::DQRTask() : id(NewId()) { SetWindowFromNow(0, kDefaultWindowMinutes); }

void DQRTask::SetPriority(int value) { priority = static_cast<std::uint8_t>(value == 1 || value == 2 ? value : 0); }

void DQRTask::SetWindowFromNow(int startMinutes, int lengthMinutes) {
    // A negative start counts as now, and a length of zero or less becomes 10 minutes: (30, 0)
    // gives a window from 30 to 40 minutes from now.
    DateTime start = MinutesFromNow(startMinutes > 0 ? startMinutes : 0);
    DateTime end = start;
    end.AddSeconds(60.0 * (lengthMinutes > 0 ? lengthMinutes : kShortestWindowMinutes));
    SetWindow(start, end);
}

void DQRTask::SetWindow(const DateTime& start, const DateTime& end) {
    window.Start() = start;
    window.End() = end;
}

std::string DQRTask::FormatWindow() const {
    std::string text;
    window.FormatDateTime(text, false);
    return text;
}

bool DQRTask::PrepareRun(bool ask) {
    if (kind == kTaskSynchronise || kind == kTaskNotify) return true;
    Scheduler scheduler;
    {
        // Copied out so that the scheduler, which may wait for the user, runs without the lock and
        // SetScheduler is not blocked meanwhile.
        std::lock_guard lock(g_schedulerLock);
        scheduler = g_scheduler;
    }
    if (scheduler) return scheduler(*this, ask);
    SetWindowFromNow(0, kDefaultWindowMinutes);
    return true;
}

bool DQRTask::IsDueNow() const {
    // Kind none lies above the last real kind, so such a task is neither due nor pending, whatever
    // its window.
    if (kind > kTaskCompact || attempts <= 0) return false;
    // A window with neither start nor end sets no limit in time.
    if (window.GetStart().IsEmpty() && window.GetEnd().IsEmpty()) return true;
    return window.Contains(Now());
}

// Differs from IsDueNow in that the start is not looked at: a task still waiting for its window is
// not over, and so stays in the list.
bool DQRTask::IsNotOver() const {
    if (kind > kTaskCompact || attempts <= 0) return false;
    const DateTime end = window.GetEnd();
    if (end.IsEmpty()) return true;
    return end.IsAfter(Now());
}

void DQRTask::UseAttempt() {
    if (kind == kTaskSynchronise) {
        attempts = 1;  // a synchronisation keeps going for ever
        return;
    }
    DateTime start = window.GetStart(), end = window.GetEnd();
    // The start moves on by the remaining length divided by the attempts left. A window from 10:00
    // to 11:00 with 3 attempts starts at 10:20 after the first, 60 / 3, and at 10:40 after the
    // second, 40 / 2. The last attempt leaves the start alone.
    if (attempts > 1 && start.HasDate() && end.HasDate()) {
        const double length = end.GetSeconds() - start.GetSeconds();
        if (length > 0) {
            start.AddSeconds(length / attempts);
            window.Start() = start;
        }
    }
    if (attempts > 0) --attempts;
}

int DQRTask::Execute(DICOMDatabase* database, const std::function<bool()>& stopping) {
    if (!IsDueNow()) return 0;
    // Counted before anything can fail, so a task that fails each time still runs out of attempts.
    UseAttempt();
    if (!database) return 0;
    const auto entries = static_cast<std::uint32_t>(database->Archives().Count());
    // Archives are stored as list positions, so with 3 entries only 0 to 2 are valid. A task
    // pointing past the end gives up its remaining attempts and is no longer pending.
    if (archive >= entries || (kind == kTaskMove && destination >= entries)) {
        attempts = 0;
        return 0;
    }
    EntityUser user(*database, 0);
    CancelWhen(user, stopping);
    DICOMDataObject identifier;
    switch (kind) {
        case kTaskTest: {
            std::mt19937 random(std::random_device{}());
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 100));
            return 1;
        }
        case kTaskRetrieve:
            if (!query.BuildQuery(identifier, false, root)) return 0;
            return user.GetAt(static_cast<int>(archive), identifier, root, priority).Succeeded() ? 1 : 0;
        case kTaskMove:
            if (!query.BuildQuery(identifier, false, root)) return 0;
            return user.MoveAtTo(static_cast<int>(archive), identifier, static_cast<int>(destination), root, priority)
                           .Succeeded()
                       ? 1
                       : 0;
        case kTaskSynchronise: return Synchronise(*database, stopping);
        case kTaskNotify: {
            // A notification the peer did not take stays while its window lasts.
            DatabaseSettings& settings = database->Settings();
            const bool sent = SendTextToHost(settings.addRemoveServer.c_str(), static_cast<int>(settings.addRemovePort),
                                             query.GetField(rec::ExtraKey), settings.addRemoveEcho);
            return sent ? 1 : 0;
        }
        case kTaskCompact: database->Compact(); return 1;
        default: return 0;
    }
}

// New studies of the archive come to the workstation: those it does not
// hold yet are retrieved, and the next look starts at the newest seen.
int DQRTask::Synchronise(DICOMDatabase& database, const std::function<bool()>& stopping) {
    EntityUser user(database, 0);
    CancelWhen(user, stopping);
    DICOMDataObject identifier;
    // The request is built from a copy, so the task's own query changes only where the window
    // moves on below.
    DICOMRecord asked(query);
    if (!asked.BuildQuery(identifier, true, root)) return 0;
    EntityUser::Results results;
    // An exchange that failed returns 0; an answer without studies goes on and returns 1.
    if (!user.FindAt(static_cast<int>(archive), identifier, results, root, priority).exchanged) return 0;
    const int level = asked.Level() ? asked.Level() : kLevelStudy;
    for (const auto& result : results) {
        DICOMRecord found(query);
        found.SetLevelValue(level);
        found.ReadLevel(*result, true);
        DICOMRecord held(found);
        Array<DICOMRecord> local;
        database.FindRecords(held, local, kQueryDistinct, 1);
        // A study already held is skipped before the date is looked at, so only missing studies
        // move the window.
        if (local.Count() > 0) continue;
        const DateTime studyStart = found.studyDate.GetStart();
        // The start only ever moves forward, so after the loop it is the latest start among the
        // missing studies seen, in whatever order the archive sent them.
        if (studyStart.HasDate() && studyStart.IsAfter(window.GetStart())) {
            DateTime end = studyStart;
            // 157680000 seconds are 1825 days of 86400 seconds, about five years.
            end.AddSeconds(kSynchroniseAhead);
            SetWindow(studyStart, end);
            // The query takes the same span as the window, so a further find with it asks only for
            // studies from the new start on.
            query.studyDate = window;
            query.studyTime = window;
        }
        DQRTask retrieve;
        retrieve.kind = kTaskRetrieve;
        retrieve.archive = archive;
        retrieve.attempts = 2;
        retrieve.query = found;
        retrieve.root = root;
        // Checked between studies too, so that a stop does not begin another retrieve.
        if (stopping && stopping()) break;
        // Run here and not queued, once for each study; a new task's default window begins now.
        retrieve.Execute(&database, stopping);
    }
    return 1;
}

void DQRTask::MakeNotification(const DICOMRecord& record, bool added) {
    kind = kTaskNotify;
    attempts = 2;
    archive = destination = 0;
    root = 0;
    query.Copy(record);
    std::string studyDate;
    record.FormatStudyDate(studyDate, true);
    // Values from the record go through the escaping, and a wildcard field shows as empty quotes.
    // The message time is that of making the text, so a repeated sending carries the same time.
    const std::string text = std::string("<Status=\"") + (added ? "Added" : "Removed") + "\"><MRN=\"" +
                             FieldValue(record, rec::PatID) + "\"><StudyDate=\"" + EscapedValue(studyDate.c_str()) +
                             "\"><Accession=\"" + FieldValue(record, rec::StAccessionNum) + "\"><Inst=\"" +
                             FieldValue(record, rec::ImgInstit) + "\"><MsgTime=\"" + DateTime::FormatNow(true) +
                             "\">" + std::string(1, kNotificationEnd);
    // Set after the copy of the record, which could otherwise overwrite it. Execute sends exactly
    // this field.
    query.SetField(rec::ExtraKey, text);
    SetWindowFromNow(0, kDefaultWindowMinutes);
}

bool DQRTask::SerializeXML(XML& xml, bool load) {
    if (kind == kTaskNotify) return true;  // notifications live only in memory
    // The names are the file format, shared by load and save. The chain ends at the first value
    // that fails.
    bool ok = xml.ExchangeByte("DQRTask.Type", kind, load) && xml.ExchangeByte("DQRTask.Root", root, load) &&
              xml.ExchangeByte("DQRTask.TaskPriority", priority, load) &&
              xml.ExchangeUnsigned("DQRTask.nAE", archive, load) &&
              xml.ExchangeUnsigned("DQRTask.nAEdest", destination, load) && xml.ExchangeUnsigned("DQRTask.ID", id, load) &&
              xml.ExchangeInt("DQRTask.nExec", attempts, load);
    if (!ok) return false;
    XML data, span;
    if (!load) {
        query.SerializeXML(data, false);
        window.Exchange(span, false);
        xml.ExchangeTree(data, "DQRTask.DRdata", false);
        xml.ExchangeTree(span, "DQRTask.ExecTimeSegment", false);
        return true;
    }
    if (xml.ExchangeTree(data, "DQRTask.DRdata", true) == 2) query.SerializeXML(data, true);
    // Cleared first, so that the 20 minutes set by the constructor do not remain when the file
    // holds no window.
    window.Reset();
    if (xml.ExchangeTree(span, "DQRTask.ExecTimeSegment", true) == 2) window.Exchange(span, true);
    SetPriority(priority);
    // The counter starts again in each run, so a stored id could equal one already given out.
    id = NewId();
    return true;
}

bool DQRTask::Serialize(std::FILE* stream, bool load) {
    if (kind == kTaskNotify) return true;
    std::int32_t tries = attempts;
    // The order of these calls is the binary format, as nothing in the stream names the fields. A
    // change of order or type makes older files unreadable.
    bool ok = SerializeChar(stream, kind, load) && SerializeChar(stream, root, load) &&
              SerializeChar(stream, priority, load) && SerializeUnsigned(stream, archive, load) &&
              SerializeUnsigned(stream, destination, load) && SerializeUnsigned(stream, id, load) &&
              SerializeInt(stream, tries, load) && query.Serialize(stream, load) && window.Serialize(stream, load);
    if (ok && load) {
        // Attempts pass through a local, so a load that breaks off leaves them as they were,
        // though other fields may already have changed.
        attempts = tries;
        SetPriority(priority);
        id = NewId();
    }
    return ok;
}

}  // namespace ws
