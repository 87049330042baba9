/*
 * Burns a folder onto a blank disc as one ISO 9660 session, lists the drives able to do so, and
 * words a result for the user. libisofs generates the image in a thread of its own while libburn
 * reads it as the source of a single track. WriteFolderToDisc checks the folder, takes the job
 * lock, starts the libraries, grabs the drive, waits for the medium, builds the image, compares
 * sizes, then writes and polls until the drive is idle. Local objects clean up in reverse order of
 * declaration (image and track, drive, libraries, lock), so an early return needs no cleanup of
 * its own.
 */
#include "platform/DiscWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <libburn/libburn.h>
// libisofs declares its own copy of libburn's burn_source in the global
// namespace; libburn puts its declarations in namespace burn for C++. Both
// describe the same C struct.
#include <libisofs/libisofs.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Held for as long as a Libraries object lives: both libraries keep process-wide state, and one
// job's burn_finish would pull the drive away from another.
std::mutex& JobMutex() {
    static std::mutex mutex;
    return mutex;
}

// For C parameters declared char*. A literal passed through here must not be written to.
char* Mutable(const char* text) { return const_cast<char*>(text); }

// libburn and libisofs for the length of one job: started with their
// messages queued (never printed), the queue shared, shut down at the end.
class Libraries {
public:
    Libraries() {
        // The two report failure differently: libisofs with a negative number, libburn with 0.
        // Separate flags let the destructor shut down just the one that started.
        isoReady_ = iso_init() >= 0;
        burnReady_ = burn::burn_initialize() != 0;
        if (!Ready()) return;
        iso_set_msgs_severities(Mutable("ALL"), Mutable("NEVER"), Mutable("libisofs: "));
        burn::burn_msgs_set_severities(Mutable("ALL"), Mutable("NEVER"), Mutable("libburn: "));
        // From here on burn_msgs_obtain also yields the messages of libisofs, so the loop in Drain
        // covers both.
        burn::burn_set_messenger(iso_get_messenger());
        // Throws away what the start produced, so that a later failure is described by its own
        // messages.
        Drain();
    }
    ~Libraries() {
        if (burnReady_) burn::burn_finish();
        if (isoReady_) iso_finish();
    }
    Libraries(const Libraries&) = delete;
    Libraries& operator=(const Libraries&) = delete;

    bool Ready() const { return isoReady_ && burnReady_; }

    // The queued messages of severity SORRY and above, joined; the queue is
    // emptied.
    std::string Drain() {
        std::string joined;
        int code = 0, osErrno = 0;
        std::vector<char> text(BURN_MSGS_MESSAGE_LEN + 1, '\0');
        char severity[80];
        // Two queued messages "a" and "b" come back as "a; b".
        while (burn::burn_msgs_obtain(Mutable("SORRY"), &code, text.data(), &osErrno, severity) > 0) {
            if (!joined.empty()) joined += "; ";
            joined += text.data();
        }
        // No message reaches NEVER, so this call returns nothing but discards the milder messages
        // still queued behind the last SORRY.
        burn::burn_msgs_obtain(Mutable("NEVER"), &code, text.data(), &osErrno, severity);
        return joined;
    }

private:
    bool isoReady_ = false;
    bool burnReady_ = false;
};

// Fits a name to the volume identifier of ISO 9660: at most 32 bytes of A-Z, 0-9 and underscore.
// "tessaro 2026-12-19" becomes "TESSARO_2026_12_19". It works byte by byte, so a two-byte UTF-8
// letter turns into two underscores; an empty name becomes "DISC".
std::string VolumeId(const std::string& wanted) {
    std::string id;
    for (char c : wanted.substr(0, 32)) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        id += allowed ? c : '_';
    }
    return id.empty() ? "DISC" : id;
}

// The grabbed drive, released (and its info freed) at the end.
class GrabbedDrive {
public:
    explicit GrabbedDrive(const std::string& address) {
        // libburn wants a writable char*, which the caller's const string cannot give. The last
        // argument, 1, asks the drive to load its tray.
        std::string copy = address;
        grabbed_ = burn::burn_drive_scan_and_grab(&infos_, copy.data(), 1) == 1 && infos_ != nullptr;
    }
    // The release comes first because Drive() reads the handle out of infos_. The info may exist
    // although the grab failed, hence the separate test.
    ~GrabbedDrive() {
        if (grabbed_) burn::burn_drive_release(Drive(), eject_ ? 1 : 0);
        if (infos_ != nullptr) burn::burn_drive_info_free(infos_);
    }
    GrabbedDrive(const GrabbedDrive&) = delete;
    GrabbedDrive& operator=(const GrabbedDrive&) = delete;

    bool Grabbed() const { return grabbed_; }
    // Call this after Grabbed() returned true; before that infos_ may be null.
    burn::burn_drive* Drive() const { return infos_[0].drive; }
    // Sets a flag and no more: the tray moves when the destructor releases the drive.
    void EjectOnRelease() { eject_ = true; }

private:
    burn::burn_drive_info* infos_ = nullptr;
    bool grabbed_ = false;
    bool eject_ = false;
};

// What libisofs and libburn build for one session; freed in reverse.
struct Session {
    // A pointer stays null until its object is made, so the destructor frees just what exists,
    // wherever the job stopped.
    IsoImage* image = nullptr;
    IsoWriteOpts* isoOptions = nullptr;
    burn::burn_source* source = nullptr;
    burn::burn_disc* disc = nullptr;
    burn::burn_session* session = nullptr;
    burn::burn_track* track = nullptr;
    burn::burn_write_opts* writeOptions = nullptr;
    bool sourceRunning = false;  // the image generator thread is producing

    // The generator thread reads the image, so it is cancelled before anything is freed. Then the
    // users go before what they use: track, session and disc before the source, and the image
    // last.
    ~Session() {
        if (sourceRunning && source != nullptr) source->cancel(source);
        if (writeOptions != nullptr) burn::burn_write_opts_free(writeOptions);
        if (track != nullptr) burn::burn_track_free(track);
        if (session != nullptr) burn::burn_session_free(session);
        if (disc != nullptr) burn::burn_disc_free(disc);
        if (source != nullptr) burn::burn_source_free(source);
        if (isoOptions != nullptr) iso_write_opts_free(isoOptions);
        if (image != nullptr) iso_image_unref(image);
    }
};

// An empty function means that nobody can cancel; calling it would throw std::bad_function_call.
bool Asked(const std::function<bool()>& cancelRequested) { return cancelRequested && cancelRequested(); }

// Takes a partly filled result so that sizes already measured survive the failure:
// DescribeDiscResult needs both for MediumTooSmall.
DiscWriteResult Fail(DiscError error, std::string detail, DiscWriteResult result = {}) {
    result.error = error;
    result.detail = std::move(detail);
    return result;
}

// The medium's state once the drive has settled (a freshly closed tray
// reports "unready" for a while).
burn::burn_disc_status SettledStatus(burn::burn_drive* drive, const std::function<bool()>& cancelRequested,
                                     int pollMilliseconds) {
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(30);
    burn::burn_disc_status status = burn::burn_disc_get_status(drive);
    // Ends when the drive settles, after 30 seconds, or on a cancel request. BURN_DISC_UNREADY can
    // therefore mean a timeout or a cancel, and the caller has to ask again to tell them apart.
    while (status == burn::BURN_DISC_UNREADY && Clock::now() < giveUp && !Asked(cancelRequested)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMilliseconds));
        status = burn::burn_disc_get_status(drive);
    }
    return status;
}

// On false, `why` holds the libisofs text, and whatever was made so far stays in `s` for its
// destructor.
bool BuildImage(Session& s, const std::filesystem::path& folder, const std::string& volumeId, std::string& why) {
    int rc = iso_image_new(volumeId.c_str(), &s.image);
    if (rc < 0) {
        why = iso_error_to_msg(rc);
        return false;
    }
    // Links are stored as links, so one that points out of the folder does not bring its target
    // onto the disc. Devices, pipes and sockets are left out.
    iso_tree_set_follow_symlinks(s.image, 0);
    iso_tree_set_ignore_special(s.image, 1);
    // Owners, permissions and extended attributes of this machine mean
    // nothing on a disc handed to someone else.
    iso_image_set_ignore_aclea(s.image, 1 | 2 | 4);
    rc = iso_tree_add_dir_rec(s.image, iso_image_get_root(s.image), folder.c_str());
    if (rc < 0) {
        why = iso_error_to_msg(rc);
        return false;
    }
    // Profile 2: Rock Ridge and Joliet, default owners and modes, the time
    // of recording; level 1 keeps the ISO 9660 names 8.3.
    if ((rc = iso_write_opts_new(&s.isoOptions, 2)) < 0 || (rc = iso_write_opts_set_iso_level(s.isoOptions, 1)) < 0) {
        why = iso_error_to_msg(rc);
        return false;
    }
    ::burn_source* isoSource = nullptr;
    rc = iso_image_create_burn_source(s.image, s.isoOptions, &isoSource);
    if (rc < 0) {
        why = iso_error_to_msg(rc);
        return false;
    }
    s.source = reinterpret_cast<burn::burn_source*>(isoSource);
    // Creating the source has already started the generator thread, so from here ~Session must
    // cancel it if the job stops early.
    s.sourceRunning = true;
    return true;
}

}  // namespace

// Returns an empty list when the libraries do not start, the scan fails or something throws. It
// takes the job lock, so it waits for a running write to end.
std::vector<DiscDrive> FindDiscWriters() {
    std::vector<DiscDrive> drives;
    try {
        std::lock_guard<std::mutex> lock(JobMutex());
        Libraries libraries;
        if (!libraries.Ready()) return drives;
        burn::burn_drive_info* infos = nullptr;
        unsigned count = 0;
        int rc;
        // The scan runs in the background: 0 means still busy, a positive value done, a negative
        // one failed.
        while ((rc = burn::burn_drive_scan(&infos, &count)) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (rc > 0) {
            for (unsigned i = 0; i < count; ++i) {
                const burn::burn_drive_info& info = infos[i];
                const bool writes = info.write_dvdr || info.write_cdr || info.write_cdrw || info.write_dvdram;
                char address[BURN_DRIVE_ADR_LEN] = {};
                if (writes && burn::burn_drive_get_adr(&infos[i], address) > 0)
                    drives.push_back({address, info.vendor, info.product});
            }
            burn::burn_drive_info_free(infos);
        }
    } catch (...) {
        drives.clear();
    }
    return drives;
}

// The whole body is a try block. Its handlers run after the locals are destroyed, so the drive is
// already released and the measured sizes are gone from the result they return.
DiscWriteResult WriteFolderToDisc(const std::string& address, const std::filesystem::path& folder,
                                  const DiscWriteOptions& options,
                                  const std::function<void(const DiscProgress&)>& progress,
                                  const std::function<bool()>& cancelRequested) try {
    auto report = [&progress](DiscProgress::Phase phase, std::uint64_t done, std::uint64_t total) {
        if (progress) progress({phase, done, total});
    };
    // Zero or a negative interval would make the polling loops spin, so it becomes 100 ms.
    const int pollMs = options.pollMilliseconds > 0 ? options.pollMilliseconds : 100;
    report(DiscProgress::Phase::Preparing, 0, 0);
    std::error_code ec;
    // Checked before the lock, so a wrong path is reported without waiting for another job or
    // touching a drive.
    const std::filesystem::path source = std::filesystem::absolute(folder, ec);
    if (ec || !std::filesystem::is_directory(source, ec))
        return Fail(DiscError::SourceUnreadable, "the folder " + folder.string() + " does not exist");

    std::lock_guard<std::mutex> lock(JobMutex());
    // The wait for the lock may have lasted a whole burn, so the caller is asked again before the
    // drive is touched.
    if (Asked(cancelRequested)) return Fail(DiscError::Cancelled, {});
    Libraries libraries;
    if (!libraries.Ready()) return Fail(DiscError::NoDrive, "libburn or libisofs could not be started");

    GrabbedDrive drive(address);
    if (!drive.Grabbed()) return Fail(DiscError::NoDrive, libraries.Drain());
    // Role 1 is a real optical drive; file-backed "stdio:" drives report other numbers. Power
    // calibration and ejecting below depend on it.
    const int role = burn::burn_drive_get_drive_role(drive.Drive());
    switch (SettledStatus(drive.Drive(), cancelRequested, pollMs)) {
    case burn::BURN_DISC_BLANK:
        break;
    case burn::BURN_DISC_EMPTY:
    case burn::BURN_DISC_UNREADY:
        if (Asked(cancelRequested)) return Fail(DiscError::Cancelled, {});
        return Fail(DiscError::NoMedium, libraries.Drain());
    // Any other state is refused, including a disc with data that could still take a session: the
    // job writes one session to a blank disc.
    default:
        return Fail(DiscError::MediumNotWritable, libraries.Drain());
    }
    if (role == 4) return Fail(DiscError::MediumNotWritable, "the drive can only read");

    DiscWriteResult result;
    Session s;
    std::string why;
    if (!BuildImage(s, source, VolumeId(options.volumeId), why)) {
        const std::string said = libraries.Drain();
        return Fail(DiscError::SourceUnreadable, said.empty() ? why : why + ": " + said);
    }
    // The generator knows the full image size before a byte is burned, which lets the space check
    // below come before the write.
    const off_t size = s.source->get_size(s.source);
    result.sessionBytes = size > 0 ? std::uint64_t(size) : 0;

    s.disc = burn::burn_disc_create();
    s.session = burn::burn_session_create();
    s.track = burn::burn_track_create();
    // No offset or tail, the last sector padded with zeros, and Mode 1 sectors of 2048 data bytes,
    // the factor used for progress below.
    burn::burn_track_define_data(s.track, 0, 0, 1, BURN_MODE1);
    if (burn::burn_track_set_source(s.track, s.source) != burn::BURN_SOURCE_OK ||
        burn::burn_session_add_track(s.session, s.track, BURN_POS_END) <= 0 ||
        burn::burn_disc_add_session(s.disc, s.session, BURN_POS_END) <= 0)
        return Fail(DiscError::WriteFailed, libraries.Drain(), result);
    s.writeOptions = burn::burn_write_opts_new(drive.Drive());
    if (s.writeOptions == nullptr) return Fail(DiscError::WriteFailed, libraries.Drain(), result);
    burn::burn_write_opts_set_perform_opc(s.writeOptions, role == 1 ? 1 : 0);
    burn::burn_write_opts_set_multi(s.writeOptions, 0);  // the disc is closed
    burn::burn_write_opts_set_underrun_proof(s.writeOptions, 1);
    char reasons[BURN_REASONS_LEN] = {};
    // Chooses a write type that suits drive, medium and options, so it runs after the options are
    // set. When none fits, `reasons` says why.
    if (burn::burn_write_opts_auto_write_type(s.writeOptions, s.disc, reasons, 0) == burn::BURN_WRITE_NONE)
        return Fail(DiscError::MediumNotWritable, reasons, result);

    const off_t available = burn::burn_disc_available_space(drive.Drive(), s.writeOptions);
    result.availableBytes = available > 0 ? std::uint64_t(available) : 0;
    // An exact fit is accepted. Nothing has been written to the medium yet, so a disc refused here
    // is still blank.
    if (result.sessionBytes > result.availableBytes) return Fail(DiscError::MediumTooSmall, {}, result);
    if (Asked(cancelRequested)) return Fail(DiscError::Cancelled, {}, result);

    report(DiscProgress::Phase::Writing, 0, result.sessionBytes);
    // Returns at once; libburn writes in its own thread, and the loops below follow it through the
    // drive status.
    burn::burn_disc_write(s.writeOptions, s.disc);
    bool cancelled = false;
    burn::burn_progress state{};
    burn::burn_drive_status status;
    // libburn counts its sectors afresh in the closing steps (from 0): what
    // is shown never goes back.
    std::uint64_t shown = 0;
    // The write has started once the drive left idle; it is done when it
    // is idle again.
    while ((status = burn::burn_drive_get_status(drive.Drive(), &state)) == burn::BURN_DRIVE_SPAWNING)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while ((status = burn::burn_drive_get_status(drive.Drive(), &state)) != burn::BURN_DRIVE_IDLE) {
        // The cancel is sent once, but the loop goes on until the drive is idle: the drive and the
        // session objects are still in use until then.
        if (!cancelled && Asked(cancelRequested)) {
            cancelled = true;
            burn::burn_drive_cancel(drive.Drive());
        }
        // Sector 100 gives 204800 bytes. With a session of 716800 bytes, sector 360 would give
        // 737280 and is shown as 716800.
        const std::uint64_t written = state.sector > 0 ? std::uint64_t(state.sector) * 2048 : 0;
        shown = std::max(shown, std::min(written, result.sessionBytes));
        const bool closing = status == burn::BURN_DRIVE_CLOSING_TRACK ||
                             status == burn::BURN_DRIVE_CLOSING_SESSION || status == burn::BURN_DRIVE_WRITING_LEADOUT;
        report(closing ? DiscProgress::Phase::Closing : DiscProgress::Phase::Writing, shown, result.sessionBytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    // Cleared only once the drive is idle. The returns above leave it set, so there ~Session stops
    // the generator.
    s.sourceRunning = false;
    // Tested before the write verdict, so a cancelled burn is not reported as WriteFailed.
    if (cancelled) return Fail(DiscError::Cancelled, {}, result);
    if (burn::burn_drive_wrote_well(drive.Drive()) != 1) return Fail(DiscError::WriteFailed, libraries.Drain(), result);
    // The last poll may have come before the final sectors; this brings the display to the full
    // size.
    report(DiscProgress::Phase::Closing, result.sessionBytes, result.sessionBytes);
    // Reached after a good write only: a failed or cancelled disc is not ejected.
    if (options.ejectWhenDone && role == 1) drive.EjectOnRelease();
    return result;
} catch (const std::exception& error) {
    return Fail(DiscError::WriteFailed, error.what());
} catch (...) {
    return Fail(DiscError::WriteFailed, "unexpected failure");
}

// Success gives an empty string. A disc too small and a cancel return their sentence alone; the
// other errors add the technical detail in brackets when there is one.
std::string DescribeDiscResult(const DiscWriteResult& result) {
    // Rounds up: 1 byte and 1048576 bytes both give "1 MB", 1048577 gives "2 MB".
    auto megabytes = [](std::uint64_t bytes) { return std::to_string((bytes + 1048575) / 1048576) + " MB"; };
    std::string text;
    switch (result.error) {
    case DiscError::None:
        return {};
    case DiscError::NoDrive:
        text = "The CD/DVD writer could not be opened.";
        break;
    case DiscError::NoMedium:
        text = "There is no disc in the CD/DVD writer. Insert a blank disc.";
        break;
    case DiscError::MediumNotWritable:
        text = "The disc in the CD/DVD writer cannot be written. Insert a blank disc.";
        break;
    case DiscError::MediumTooSmall:
        return "The studies need " + megabytes(result.sessionBytes) + " but the disc holds only " +
               megabytes(result.availableBytes) + ". Insert a larger disc or export fewer studies.";
    case DiscError::SourceUnreadable:
        text = "The files to write could not be read.";
        break;
    case DiscError::WriteFailed:
        text = "Writing the disc failed; the disc may be unusable.";
        break;
    case DiscError::Cancelled:
        return "Writing the disc was cancelled; a disc that was being written may be unusable.";
    }
    if (!result.detail.empty()) text += " (" + result.detail + ")";
    return text;
}

}  // namespace platform
