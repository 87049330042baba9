/*
 * Serves the store, find, move and association-policy callbacks from one vector of data sets.
 * Handle appends to it, while Find and Retrieve both select from it through Matching and fill a
 * result object under the lock. That result owns its copies, so the caller can step through it
 * later without the lock and without seeing later stores. Destinations come from a separate map
 * that AddDestination must fill before LookupDestination can resolve a title.
 */
#pragma once
// A stand-in for the study database behind the acceptor's handler
// interfaces: objects kept in memory, found by patient name (trailing "*"),
// patient ID or study UID, answered at the identifier's level. The network
// layer cannot link the real database; its own tests use this.

#include "ws/dicomnet/RequestHandlers.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class MemoryArchive : public ws::IStoreRequestHandler,
                      public ws::IFindRequestHandler,
                      public ws::IMoveRequestHandler,
                      public ws::IApplicationEntityFilter {
public:
    // --- policy ---
    ws::AssociationVerdict CheckAssociation(const ws::PeerInfo& peer) override {
        if (peer.calledTitle != ownTitle) return ws::AssociationVerdict::CalledTitleNotRecognized();
        return ws::AssociationVerdict::Accept();
    }
    bool IsAllowedRequest(const ws::PeerInfo&, ws::DimseRequest request) override {
        // storeAllowed affects Store alone; other request kinds pass whatever its value.
        return request != ws::DimseRequest::Store || storeAllowed;
    }

    // --- storage ---
    std::uint16_t Handle(ws::DICOMDataObject& dataSet, const ws::PeerInfo& peer) override {
        // A forced status returns before anything is touched, so the object count and lastPeer
        // stay as they were.
        if (storeStatus != ws::status::kSuccess) return storeStatus;
        std::lock_guard<std::mutex> lock(mutex_);
        auto copy = std::make_unique<ws::DICOMDataObject>();
        copy->Copy(dataSet);
        objects_.push_back(std::move(copy));
        lastPeer = peer;
        return ws::status::kSuccess;
    }

    // --- query ---
    std::uint16_t Find(ws::DICOMDataObject& identifier, const char*, const ws::PeerInfo&,
                       std::unique_ptr<ws::IFindAnswers>& answers) override {
        auto found = std::make_unique<Answers>();
        std::set<std::string> studies;
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& object : Matching(identifier)) {
            std::string level = Text(identifier, 0x0008, 0x0052);
            std::string study = Text(*object, 0x0020, 0x000D);
            // At STUDY level the first object of a study answers for it: three matching objects in
            // two studies give two answers. Any other level gets one answer per matching object,
            // with no merging by series.
            if (level == "STUDY" && !studies.insert(study).second) continue;
            auto match = std::make_unique<ws::DICOMDataObject>();
            match->CopyTemplate(*object, &identifier);
            found->matches.push_back(std::move(match));
        }
        // The count is read once, so a change during the loop cannot alter this answer. Each extra
        // is a copy of the identifier itself, and zero or less adds none.
        for (int i = 0, n = extraMatches.load(); i < n; ++i) {
            auto match = std::make_unique<ws::DICOMDataObject>();
            match->Copy(identifier);
            found->matches.push_back(std::move(match));
        }
        answers = std::move(found);
        return ws::status::kSuccess;
    }

    // --- retrieve ---
    std::uint16_t Retrieve(ws::DICOMDataObject& identifier, const char*, const ws::PeerInfo&,
                           std::unique_ptr<ws::IRetrieveObjects>& objects) override {
        // No match still returns success, with an empty list whose first Next gives End.
        auto found = std::make_unique<Objects>();
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& object : Matching(identifier)) {
            auto copy = std::make_unique<ws::DICOMDataObject>();
            copy->Copy(*object);
            found->objects.push_back(std::move(copy));
        }
        objects = std::move(found);
        return ws::status::kSuccess;
    }
    bool LookupDestination(const char* title, const ws::PeerInfo&, ws::RemoteNode& node) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A null title is looked up as an empty string, since std::string cannot be built from
        // null.
        auto it = destinations_.find(title ? title : "");
        if (it == destinations_.end()) return false;
        node = it->second;
        return true;
    }
    void AddDestination(const ws::RemoteNode& node) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Adding a title again replaces its earlier node.
        destinations_[node.title] = node;
    }

    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return objects_.size();
    }
    // Returns the stored object itself, not a copy. It stays valid as more are stored, because the
    // vector holds pointers; an index past the end throws std::out_of_range.
    ws::DICOMDataObject& Object(std::size_t i) { return *objects_.at(i); }

    // Set by a test while the server runs on its own threads.
    std::string ownTitle = "WS";  // before the server starts
    std::atomic<bool> storeAllowed{true};
    std::atomic<std::uint16_t> storeStatus{ws::status::kSuccess};
    std::atomic<int> extraMatches{0};  // identifiers answered beyond the stored objects
    ws::PeerInfo lastPeer;             // read once the server is done

private:
    struct Answers : ws::IFindAnswers {
        bool Next(ws::DICOMDataObject& match) override {
            if (next >= matches.size()) return false;
            match.Copy(*matches[next++]);
            return true;
        }
        std::vector<std::unique_ptr<ws::DICOMDataObject>> matches;
        std::size_t next = 0;
    };
    struct Objects : ws::IRetrieveObjects {
        // The full total, not what is left: Next does not reduce it.
        std::uint32_t Count() const override { return static_cast<std::uint32_t>(objects.size()); }
        std::vector<Kind> Kinds() const override {
            std::vector<Kind> kinds;
            for (auto& o : objects) kinds.push_back({Text(*o, 0x0008, 0x0016), o->TransferSyntaxUID()});
            return kinds;
        }
        Fetched Next(ws::DICOMDataObject& object) override {
            if (next >= objects.size()) return Fetched::End;
            object.Copy(*objects[next++]);
            return Fetched::Object;
        }
        std::vector<std::unique_ptr<ws::DICOMDataObject>> objects;
        std::size_t next = 0;
    };

    static std::string Text(ws::DICOMObject& set, std::uint16_t g, std::uint16_t e) {
        // Zeroed so that a buffer left unwritten reads as an empty string, which Matches treats as
        // a wildcard when it is the key. Trailing spaces and zero bytes are dropped below, so
        // padded and unpadded values compare equal.
        char text[256] = {};
        set.GetString(text, sizeof text, g, e);
        std::string s = text;
        while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
        return s;
    }
    static bool Matches(const std::string& key, const std::string& value) {
        if (key.empty() || key == "*") return true;
        // Prefix test: key "DOE*" becomes "DOE", and rfind limited to position 0 accepts
        // "DOE^JOHN" but not "VANDOE". A star elsewhere in the key is compared literally.
        if (key.back() == '*') return value.rfind(key.substr(0, key.size() - 1), 0) == 0;
        return key == value;
    }
    // The caller must already hold mutex_, which is not recursive and so cannot be taken again
    // here. All three keys must match; other identifier elements do not narrow the result. The
    // pointers are borrowed from objects_.
    std::vector<ws::DICOMDataObject*> Matching(ws::DICOMDataObject& identifier) {
        std::vector<ws::DICOMDataObject*> found;
        for (auto& object : objects_) {
            if (Matches(Text(identifier, 0x0010, 0x0010), Text(*object, 0x0010, 0x0010)) &&
                Matches(Text(identifier, 0x0010, 0x0020), Text(*object, 0x0010, 0x0020)) &&
                Matches(Text(identifier, 0x0020, 0x000D), Text(*object, 0x0020, 0x000D)))
                found.push_back(object.get());
        }
        return found;
    }

    // Guards objects_ and destinations_, and the write to lastPeer in Handle.
    std::mutex mutex_;
    std::vector<std::unique_ptr<ws::DICOMDataObject>> objects_;
    std::map<std::string, ws::RemoteNode> destinations_;
};
