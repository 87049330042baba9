// Fixtures: tests/fixtures/echoscu-rq.bin and storescu-rq.bin are the
// A-ASSOCIATE-RQ PDUs that DCMTK 3.6.7's echoscu ("-aet ECHOSCU -aec
// WSDICOM") and storescu ("-aet STORESCU -aec WSDICOM", one CR image) sent
// to ws_dicom_capture_rq (tests/fixtures/CaptureAssociateRQ.cpp) listening
// on 127.0.0.1.

#include "ws/dicomnet/AAssociateRQ.h"
#include "ws/dicomnet/ControlPDUs.h"
#include "ws/dicomnet/PDataTF.h"
#include "ws/dicomdata/SOPClass.h"
#include "ws/dicomnet/NegotiationSettings.h"

#include "PDUTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace ws;

namespace {

// CT Image Storage here and Computed Radiography Image Storage below, the two storage classes
// these tests propose or look up by UID.
constexpr const char* kCT = "1.2.840.10008.5.1.4.1.1.2";
constexpr const char* kCR = "1.2.840.10008.5.1.4.1.1.1";

// Reads a whole association request (type byte included).
bool ReadRQ(const Bytes& bytes, AAssociateRQ& rq) {
    // Read expects the type byte to be consumed already, so it is taken here first. If it is not a
    // request's type, the && stops before Read and rq keeps its initial state.
    auto in = Reader(bytes);
    std::uint8_t type = 0;
    in->ReadByte(type);
    return type == AAssociateRQ::kPDUType && rq.Read(*in);
}

// A request proposing one abstract syntax with the given transfer syntaxes.
void Propose(AAssociateRQ& rq, const char* abstract, std::initializer_list<const char*> syntaxes,
             std::uint8_t id = 1) {
    // Each call appends one more context, so a test proposing several must pass a distinct id each
    // time. IDs are odd by the DICOM rule, hence 1, 3 and 5 in the callers.
    PresentationContext& pc = rq.presentationContexts.AddNew()->element;
    pc.abstractSyntax.name.Set(abstract);
    pc.presentationContextID = id;
    for (const char* ts : syntaxes) pc.transferSyntaxes.Add(TransferSyntax(ts));
}

Bytes WriteAC(AAssociateAC& ac) {
    // The sink only collects what is flushed to it. Nothing flushes here, so a non-empty result
    // also shows that Write pushes the PDU out itself.
    CaptureBuffer out;
    EXPECT_EQ(ac.Write(out), 1);
    return out.sent;
}

}  // namespace

TEST(AAssociateRQ, EchoscuRequestParsesWithEveryItem) {
    Bytes bytes = LoadFixture("echoscu-rq.bin");
    // Later tests patch this fixture at fixed offsets, so a fixture of another size must stop the
    // test here. The layout is 6 header bytes, 68 fixed bytes, then the application context item
    // at 0x4A, the presentation context at 0x63 and the user information at 0x95.
    ASSERT_EQ(bytes.size(), 211u);
    AAssociateRQ rq;
    ASSERT_TRUE(ReadRQ(bytes, rq));
    // The length field does not count the type byte, the reserved byte or its own four bytes: 211
    // - 6 = 205.
    EXPECT_EQ(rq.pduLength, bytes.size() - 6);
    EXPECT_EQ(rq.protocolVersion, 1);
    EXPECT_STREQ(rq.calledTitle, "WSDICOM");
    EXPECT_STREQ(rq.callingTitle, "ECHOSCU");
    EXPECT_STREQ(rq.applicationContext.name.text, "1.2.840.10008.3.1.1.1");
    ASSERT_EQ(rq.presentationContexts.Count(), 1u);
    const PresentationContext& pc = rq.presentationContexts.First()->element;
    EXPECT_EQ(pc.presentationContextID, 1);
    EXPECT_STREQ(pc.abstractSyntax.name.text, "1.2.840.10008.1.1");
    ASSERT_EQ(pc.transferSyntaxes.Count(), 1u);
    EXPECT_STREQ(pc.transferSyntaxes.First()->element.name.text, "1.2.840.10008.1.2");
    EXPECT_EQ(rq.userInformation.maximumLength.maximumLength, 16384u);
    EXPECT_STREQ(rq.userInformation.implementationClass.text, "1.2.276.0.7230010.3.0.3.6.7");
    EXPECT_STREQ(rq.userInformation.implementationVersion.text, "OFFIS_DCMTK_367");
}

TEST(AAssociateRQ, StorescuRequestParsesEveryContext) {
    Bytes bytes = LoadFixture("storescu-rq.bin");
    AAssociateRQ rq;
    ASSERT_TRUE(ReadRQ(bytes, rq));
    EXPECT_STREQ(rq.callingTitle, "STORESCU");
    EXPECT_GT(rq.presentationContexts.Count(), 50u);
    std::uint8_t expectedID = 1;
    // The IDs must run 1, 3, 5 and so on in list order, which shows that no context was dropped or
    // reordered while parsing.
    for (auto* node = rq.presentationContexts.First(); node; node = node->next, expectedID += 2) {
        EXPECT_EQ(node->element.presentationContextID, expectedID);
        EXPECT_GE(node->element.transferSyntaxes.Count(), 1u);
    }
    EXPECT_NE(rq.FindProposedContextID(kCR, 1), 0);
    // Zero can stand for "not proposed" because a valid presentation context ID is odd.
    EXPECT_EQ(rq.FindProposedContextID("1.2.3.4", 1), 0);
}

// The answer to each captured request reads back as what was decided, and
// titles go out padded with spaces.
TEST(AAssociateAC, AnswerToCapturedRequestsRoundTrips) {
    for (const char* name : {"echoscu-rq.bin", "storescu-rq.bin"}) {
        AAssociateRQ rq;
        ASSERT_TRUE(ReadRQ(LoadFixture(name), rq)) << name;
        AAssociateAC ac;
        ASSERT_TRUE(ac.BuildFrom(rq, kStudyRoot)) << name;
        // Refused contexts are answered too, each with its own result code, so the counts must
        // match whether or not a context was accepted.
        EXPECT_EQ(ac.acceptedContexts.Count(), rq.presentationContexts.Count());
        Bytes wire = WriteAC(ac);
        EXPECT_EQ(GetU32(wire, 2), wire.size() - 6);
        // The called title is a 16-byte field at offset 10, after the 6 header bytes, the 2
        // version bytes and 2 reserved ones: seven letters and nine spaces.
        EXPECT_EQ(std::string(wire.begin() + 10, wire.begin() + 26), "WSDICOM         ");
        AAssociateAC back;
        auto in = Reader(wire);
        std::uint8_t type = 0;
        // As with a request, the type byte is read before Read is called.
        in->ReadByte(type);
        EXPECT_EQ(type, AAssociateAC::kPDUType);
        ASSERT_TRUE(back.Read(*in)) << name;
        EXPECT_STREQ(back.calledTitle, "WSDICOM");
        EXPECT_EQ(back.userInformation.maximumLength.maximumLength, kOwnMaximumLength);
        EXPECT_STREQ(back.userInformation.implementationVersion.text, "ZANDREL1");
        Array<PresentationContextAccept> accepted;
        EXPECT_TRUE(back.GetAcceptedContexts(accepted));
        // Uncompressed storage (limit 10) and verification: implicit little
        // endian wherever it was proposed, else a proposed uncompressed one.
        for (auto* node = accepted.First(); node; node = node->next) {
            // An answer item carries the context ID and one transfer syntax but no meaningful
            // abstract syntax, so the original proposal has to be found again by ID.
            const PresentationContext* proposed = nullptr;
            for (auto* p = rq.presentationContexts.First(); p; p = p->next) {
                if (p->element.presentationContextID == node->element.presentationContextID)
                    proposed = &p->element;
            }
            ASSERT_NE(proposed, nullptr);
            bool offeredImplicit = false, chosenOffered = false;
            for (auto* t = proposed->transferSyntaxes.First(); t; t = t->next) {
                offeredImplicit |= t->element.name.Equals("1.2.840.10008.1.2");
                // The answer may only name a syntax that was proposed for this very context.
                // Naming another would leave the peer with an encoding it never offered.
                chosenOffered |= t->element.name.Equals(node->element.transferSyntax.name.text);
            }
            EXPECT_TRUE(chosenOffered);
            // The uncompressed syntaxes have codes 0 (big endian), 8 (explicit little endian) and
            // 10 (implicit little endian), so a code of at most 10 means no compression was
            // chosen.
            EXPECT_LE(node->element.transferSyntax.GetEncodingCode(), 10);
            if (offeredImplicit) {
                EXPECT_STREQ(node->element.transferSyntax.name.text, "1.2.840.10008.1.2");
            }
        }
    }
}

TEST(AAssociateRQ, TitlesPaddedWithZerosOrSpacesReadAlike) {
    Bytes bytes = LoadFixture("echoscu-rq.bin");
    // The title field starts at offset 10. Its seven letters stay and the other 9 of its 16 bytes
    // change from spaces to zeros.
    std::memset(bytes.data() + 10 + 7, 0, 9);  // "WSDICOM" then zero bytes
    AAssociateRQ rq;
    ASSERT_TRUE(ReadRQ(bytes, rq));
    EXPECT_STREQ(rq.calledTitle, "WSDICOM");
}

// A user identity sub-item (0x58, which this toolkit does not use) placed
// before the maximum length must not cost the sub-items after it.
TEST(AAssociateRQ, UnknownUserInformationSubItemsAreSkipped) {
    Bytes bytes = LoadFixture("echoscu-rq.bin");
    const std::size_t userInfo = 0x95;  // offset of the 0x50 item in the fixture
    ASSERT_EQ(bytes[userInfo], 0x50);
    const Bytes identity = {0x58, 0, 0, 8, 1, 0, 0, 4, 'U', 'S', 'E', 'R'};
    // The sub-item goes in right after the four header bytes of the user information item, ahead
    // of the sub-items already there.
    bytes.insert(bytes.begin() + userInfo + 4, identity.begin(), identity.end());
    // Both enclosing lengths must grow by the 12 inserted bytes, or the parser would stop short:
    // the item goes from 58 to 70 and the PDU from 205 to 217.
    PutU16(bytes, userInfo + 2, static_cast<std::uint16_t>(0x3A + identity.size()));
    PutU32(bytes, 2, static_cast<std::uint32_t>(bytes.size() - 6));
    AAssociateRQ rq;
    EXPECT_TRUE(ReadRQ(bytes, rq));
    EXPECT_EQ(rq.userInformation.unknownSubItems, 1);
    EXPECT_EQ(rq.userInformation.maximumLength.maximumLength, 16384u);
    EXPECT_STREQ(rq.userInformation.implementationVersion.text, "OFFIS_DCMTK_367");
}

TEST(AAssociateRQ, EmptyRequestAndUnknownItems) {
    AAssociateRQ rq;
    // These titles have no part in the empty request below, which is read into a separate object.
    // This rq is used again for the altered fixture.
    rq.SetCalledTitle("A");
    rq.SetCallingTitle("B");
    CaptureBuffer out;
    // Fixed part only: PDU length 68.
    out.WriteByte(1).WriteByte(0).WriteUInt32(68);
    // The 68 bytes are version (2), reserved (2), two titles (16 each) and reserved (32). Setting
    // the second byte gives version 1 in big-endian order.
    Bytes fixed(68, 0);
    fixed[1] = 1;
    out.Write(fixed.data(), fixed.size());
    out.Flush();
    AAssociateRQ empty;
    ASSERT_TRUE(ReadRQ(out.sent, empty));
    EXPECT_EQ(empty.presentationContexts.Count(), 0u);

    Bytes bytes = LoadFixture("echoscu-rq.bin");
    // The first item starts at 0x4A = 74, after 6 header and 68 fixed bytes. Only its type
    // changes, so its length still tells the parser how far to skip.
    bytes[0x4A] = 0x60;  // the application context item becomes an unknown item
    bytes.push_back(0x05);  // the next PDU's type byte
    auto in = Reader(bytes);
    std::uint8_t type = 0;
    in->ReadByte(type);
    // An unknown item at this level makes Read report failure, unlike an unknown sub-item inside
    // the user information. A missing application context is not the reason, since the empty
    // request above has none and is accepted.
    EXPECT_FALSE(rq.Read(*in));
    in->ReadByte(type);
    EXPECT_EQ(type, 0x05);  // the rest of the PDU was skipped, no more
}

TEST(AAssociateRQ, BuildOffersCompressionOnlyForStorageUnderTheLimit) {
    Array<AbstractSyntax> list;
    list.Add(AbstractSyntax(kCT));
    AAssociateRQ rq;
    ASSERT_TRUE(rq.Build(list));
    // At the initial accept level a storage class is offered with a single syntax.
    EXPECT_EQ(rq.presentationContexts.First()->element.transferSyntaxes.Count(), 1u);

    // The level is a setting that outlives this test, so it is put back to 10 before the results
    // are checked.
    SetTSAcceptLevel(26);
    list.Add(AbstractSyntax("1.2.840.10008.5.1.4.1.2.2.3"));  // study-root C-GET
    list.Add(AbstractSyntax("1.2.840.10008.5.1.4.1.1.88.11"));  // structured report
    ASSERT_TRUE(rq.Build(list));
    SetTSAcceptLevel(10);
    std::vector<std::string> offered;
    for (auto* n = rq.presentationContexts.First()->element.transferSyntaxes.First(); n; n = n->next)
        offered.push_back(n->element.name.text);
    // Each offer has a code within the limit of 26: 10, 20, 26, 24 and 22. The lossy syntaxes,
    // with codes 30, 32 and 34, stay out. The list is compared in order, and that order is not
    // sorted by code.
    EXPECT_EQ(offered, (std::vector<std::string>{"1.2.840.10008.1.2", "1.2.840.10008.1.2.5",
                                                 "1.2.840.10008.1.2.1.99", "1.2.840.10008.1.2.4.90",
                                                 "1.2.840.10008.1.2.4.80"}));
    // The structured report class is not treated as storage, so it gets one syntax even under the
    // raised limit.
    EXPECT_EQ(rq.presentationContexts.Get(2)->element.transferSyntaxes.Count(), 1u);
    EXPECT_TRUE(rq.ProposesGetModel(1));
    EXPECT_FALSE(rq.ProposesGetModel(0));
    Array<AbstractSyntax> none;
    // With nothing to propose there is no valid request, and Build reports that instead of
    // producing an empty one.
    EXPECT_FALSE(rq.Build(none));
}

TEST(AAssociateAC, TransferSyntaxChoiceFollowsTheAcceptLevel) {
    // In each case the expected syntax is the offer with the highest code not above the level.
    // With codes 10, 8 and 34 on offer, level 10 gives implicit little endian and level 34 gives
    // JPEG; with 20 and 22 on offer, level 22 takes 22.
    struct Case {
        int level;
        std::initializer_list<const char*> offers;
        const char* expected;
    } cases[] = {
        {10, {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.4.50"}, "1.2.840.10008.1.2"},
        {34, {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.4.50"}, "1.2.840.10008.1.2.4.50"},
        {22, {"1.2.840.10008.1.2.5", "1.2.840.10008.1.2.4.80"}, "1.2.840.10008.1.2.4.80"},
    };
    for (const auto& c : cases) {
        SetTSAcceptLevel(c.level);
        AAssociateRQ rq;
        Propose(rq, kCT, c.offers);
        AAssociateAC ac;
        ASSERT_TRUE(ac.BuildFrom(rq, kStudyRoot));
        EXPECT_STREQ(ac.acceptedContexts.First()->element.transferSyntax.name.text, c.expected)
            << c.level;
    }
    // Later tests in this process rely on the uncompressed limit.
    SetTSAcceptLevel(10);
}

// On a C-GET association this side sends on the storage contexts: it takes
// a syntax it can bring every object into (no codecs here, so a native one),
// never a lossy one it cannot produce; a lossy one only when nothing else was
// proposed, for objects stored in it.
TEST(AAssociateAC, GetStorageContextsTakeASyntaxThisSideProduces) {
    // The first three cases show that neither order nor compression decides: implicit little
    // endian wins from last place, and explicit little endian beats even lossless JPEG-LS. The
    // last accepts JPEG, code 34, although the accept level is 10.
    struct Case {
        std::initializer_list<const char*> offers;
        const char* expected;
    } cases[] = {
        {{"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2"}, "1.2.840.10008.1.2"},
        {{"1.2.840.10008.1.2.4.91", "1.2.840.10008.1.2.1"}, "1.2.840.10008.1.2.1"},
        {{"1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.1"}, "1.2.840.10008.1.2.1"},
        {{"1.2.840.10008.1.2.4.50"}, "1.2.840.10008.1.2.4.50"},
    };
    for (const auto& c : cases) {
        AAssociateRQ rq;
        // This retrieve context is what marks the association as C-GET. Without it the storage
        // context would follow the ordinary accept level rule.
        Propose(rq, "1.2.840.10008.5.1.4.1.2.2.3", {"1.2.840.10008.1.2"}, 1);  // study root C-GET
        Propose(rq, kCR, c.offers, 3);
        AAssociateAC ac;
        ASSERT_TRUE(ac.BuildFrom(rq, kStudyRoot));
        // Answers keep the order of the proposals, so the last one belongs to the storage context
        // with ID 3.
        const PresentationContextAccept& storage = ac.acceptedContexts.Last()->element;
        EXPECT_EQ(storage.result, kContextAccepted) << c.expected;
        EXPECT_STREQ(storage.transferSyntax.name.text, c.expected);
    }
}

TEST(AAssociateAC, QueryModelsAndRoots) {
    AAssociateRQ rq;
    Propose(rq, "1.2.840.10008.5.1.4.1.2.2.1", {"1.2.840.10008.1.2.2"}, 1);   // study root, BE only
    Propose(rq, "1.2.840.10008.5.1.4.1.2.1.1", {"1.2.840.10008.1.2"}, 3);     // patient root
    Propose(rq, "1.2.840.10008.1.1", {"1.2.840.10008.1.2.4.50"}, 5);          // JPEG only
    AAssociateAC ac;
    ASSERT_TRUE(ac.BuildFrom(rq, kStudyRoot));
    std::vector<int> results;
    for (auto* n = ac.acceptedContexts.First(); n; n = n->next) results.push_back(n->element.result);
    // Results as DICOM defines them: 0 is acceptance, 3 an unsupported abstract syntax (patient
    // root, while only study root was allowed), 4 no supported transfer syntax (verification
    // offered with JPEG only). Big endian alone is enough for acceptance.
    EXPECT_EQ(results, (std::vector<int>{0, 3, 4}));

    AAssociateRQ jpegOnly;
    Propose(jpegOnly, "1.2.840.10008.5.1.4.1.2.2.1", {"1.2.840.10008.1.2.4.50"});
    // BuildFrom fails when no context could be accepted, which tells the caller to reject the
    // association. One accepted context among refused ones, as above, is enough for success.
    EXPECT_FALSE(ac.BuildFrom(jpegOnly, kStudyRoot));
    AAssociateRQ nothing;
    EXPECT_FALSE(ac.BuildFrom(nothing, kStudyRoot));
}

TEST(ControlPDUs, WriteAndReadBack) {
    AAssociateRJ rj;
    // A fresh rejection already holds usable values, so these defaults are part of what callers
    // can rely on.
    EXPECT_EQ(rj.Result(), 1);
    EXPECT_EQ(rj.Source(), 3);
    EXPECT_EQ(rj.Reason(), 1);
    CaptureBuffer out;
    rj.Set(1, 1, 1);
    EXPECT_EQ(rj.Write(out), 1);
    AAbortRQ abort;
    abort.Set(0, 2);
    EXPECT_EQ(abort.Write(out), 1);
    AReleaseRQ release;
    EXPECT_EQ(release.Write(out), 1);
    // Each of the three PDUs is 10 bytes: type, a reserved byte, a four-byte length of 4 and four
    // bytes of content. The rejection has result, source and reason after one reserved byte; the
    // abort has source 0 and reason 2 after two.
    EXPECT_EQ(out.sent, (Bytes{3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 7, 0, 0, 0, 0, 4, 0, 0, 0, 2,
                               5, 0, 0, 0, 0, 4, 0, 0, 0, 0}));
    auto in = Reader(out.sent);
    std::uint8_t type = 0;
    AAssociateRJ rjBack;
    AAbortRQ abortBack;
    AReleaseRQ releaseBack;
    in->ReadByte(type);
    EXPECT_TRUE(rjBack.Read(*in));
    in->ReadByte(type);
    EXPECT_TRUE(abortBack.Read(*in));
    EXPECT_EQ(abortBack.Reason(), 2);
    in->ReadByte(type);
    EXPECT_TRUE(releaseBack.Read(*in));
    // The stream held exactly three PDUs, so this read finds no bytes and must fail rather than
    // report another release.
    EXPECT_FALSE(releaseBack.Read(*in));  // nothing left
}

TEST(TransferSyntax, CodesCodecsAndCodings) {
    // Codec -1 with quality 0 means there is no codec for the syntax. Quality is 200 for lossless,
    // 201 for near-lossless and 202 for lossy. Coding is 100 for implicit little endian, 101 for
    // explicit little endian, 102 for big endian and 0 for an unknown UID, which still gets code
    // 8.
    struct Case {
        const char* uid;
        int code, codec, quality, coding;
    } cases[] = {
        {"1.2.840.10008.1.2.2", 0, -1, 0, 102},        {"1.2.840.10008.1.2", 10, -1, 0, 100},
        {"1.2.840.10008.1.2.1", 8, -1, 0, 101},        {"1.2.840.10008.1.2.5", 20, 2, 200, 101},
        {"1.2.840.10008.1.2.4.80", 22, 1, 200, 101},   {"1.2.840.10008.1.2.4.81", 30, 1, 201, 101},
        {"1.2.840.10008.1.2.4.90", 24, 4, 200, 101},   {"1.2.840.10008.1.2.4.91", 32, 4, 202, 101},
        {"1.2.840.10008.1.2.1.99", 26, 6, 200, 101},   {"1.2.840.10008.1.2.4.50", 34, 3, 202, 101},
        {"1.2.840.10008.1.2.4.70", 34, 3, 200, 101},   {"1.2.840.10008.1.2.4.57", 34, 3, 200, 101},
        {"1.2.840.10008.1.2.4.51", 34, 3, 202, 101},   {"1.2.840.10008.1.2.4.100", 34, -1, 0, 101},
        {"1.2.3", 8, -1, 0, 0},
    };
    for (const auto& c : cases) {
        TransferSyntax ts(c.uid);
        // Starting from 0 rather than -1 shows that GetCodec really writes -1 for syntaxes without
        // a codec.
        int codec = 0, quality = 0;
        ts.GetCodec(codec, quality);
        EXPECT_EQ(ts.GetEncodingCode(), c.code) << c.uid;
        EXPECT_EQ(codec, c.codec) << c.uid;
        EXPECT_EQ(quality, c.quality) << c.uid;
        EXPECT_EQ(ts.GetCoding(), c.coding) << c.uid;
    }
    EXPECT_EQ(ByteOrderOfCoding(100), 1);
    EXPECT_EQ(ByteOrderOfCoding(102), 2);
    TransferSyntax ts;
    // Quality 100 selects lossless JPEG-LS here, so a quality need not be one of the 200 to 202
    // values that GetCodec returns.
    ts.SetForCodec(1, 100);
    EXPECT_STREQ(ts.name.text, "1.2.840.10008.1.2.4.80");
    ts.SetForCodec(4, 202);
    EXPECT_STREQ(ts.name.text, "1.2.840.10008.1.2.4.91");
    ts.SetForCodec(7, 200);
    EXPECT_STREQ(ts.name.text, "1.2.840.10008.1.2.4.50");
    ts.SetForCodec(3, 200);  // lossless JPEG is never mapped to a lossy process
    EXPECT_STREQ(ts.name.text, "1.2.840.10008.1.2.4.70");
    ts.SetForCodec(3, 202);
    EXPECT_STREQ(ts.name.text, "1.2.840.10008.1.2.4.50");
}

// Lossy and lossless JPEG share one encoding code; the lossless one is
// chosen wherever it stands in the proposal.
TEST(PresentationContext, LosslessJPEGWinsOverLossyOfTheSameCode) {
    PresentationContext pc;
    pc.abstractSyntax.name.Set(kCR);
    for (const char* ts : {"1.2.840.10008.1.2", "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.70"})
        pc.transferSyntaxes.Add(TransferSyntax(ts));
    TransferSyntax chosen;
    // The codes on offer are 10, 34 and 34. The limit of 34 leaves a tie at the top, and the
    // lossless syntax wins it although it comes last.
    ASSERT_TRUE(pc.ChooseTransferSyntax(34, chosen));
    EXPECT_STREQ(chosen.name.text, "1.2.840.10008.1.2.4.70");
    // The same object is reused, so this also checks that the earlier choice is overwritten.
    ASSERT_TRUE(pc.ChooseTransferSyntax(10, chosen));
    EXPECT_STREQ(chosen.name.text, "1.2.840.10008.1.2");
}

TEST(SOPClass, Classification) {
    int root = -1;
    EXPECT_EQ(ClassifySOPClass("1.2.840.10008.1.1", &root), kSOPVerification);
    EXPECT_EQ(ClassifySOPClass("1.2.840.10008.5.1.4.1.2.3.2", &root), kSOPMove);
    EXPECT_EQ(root, kPatientStudyOnly);
    EXPECT_EQ(ClassifySOPClass(kCR, &root), kSOPStorage);
    // These UIDs share the prefix of the storage classes but must not count as storage, so testing
    // the prefix alone would not do. The two checks after the loop show close neighbours that do
    // count.
    for (const char* notStorage : {"1.2.840.10008.5.1.4.1.1.481.2", "1.2.840.10008.5.1.4.1.1.88.22",
                                   "1.2.840.10008.5.1.4.1.1.9", "1.2.840.10008.5.1.4.1.1.129"})
        EXPECT_FALSE(IsStorageSOPClass(notStorage)) << notStorage;
    EXPECT_TRUE(IsStorageSOPClass("1.2.840.10008.5.1.4.1.1.481.1"));
    EXPECT_TRUE(IsStorageSOPClass("1.2.840.10008.5.1.4.1.1.9.1.1"));
    // The flag is global and changes the verdict on UIDs outside the DICOM root only. It is
    // cleared again before the last check, which also leaves it off for later tests.
    SetStandardOnly(true);
    EXPECT_FALSE(IsAcceptableAbstractSyntax("1.3.6.1.4.1.9590"));
    EXPECT_TRUE(IsAcceptableAbstractSyntax(kCR));
    SetStandardOnly(false);
    EXPECT_TRUE(IsAcceptableAbstractSyntax("1.3.6.1.4.1.9590"));
}

TEST(SOPClass, PresentationContextIDsRunOverOddNumbers) {
    // The counter is shared by the whole process and other tests may have moved it, so the first
    // value is only required to be odd.
    std::uint8_t first = NextPresentationContextID();
    EXPECT_EQ(first % 2, 1);
    std::uint8_t previous = first;
    // There are 128 odd values in a byte, so 300 steps pass the wrap from 255 to 1 at least twice.
    for (int i = 0; i < 300; ++i) {
        std::uint8_t id = NextPresentationContextID();
        EXPECT_EQ(id % 2, 1);
        EXPECT_TRUE(id == previous + 2 || (previous == 255 && id == 1));
        previous = id;
    }
}

// Cut-off requests and lengths pushed to their extremes: every read must end
// (reporting failure where the bytes do not add up) without reading past the
// input or allocating by a claimed length. Run under AddressSanitizer too.
TEST(AAssociateRQ, TruncatedAndOversizedRequestsFailCleanly) {
    const Bytes whole = LoadFixture("storescu-rq.bin");
    // Every cut is tried over the first 400 bytes, where the header and first items lie; after
    // that, steps of 97 keep the run short.
    for (std::size_t cut = 1; cut < whole.size(); cut += (cut < 400 ? 1 : 97)) {
        Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
        AAssociateRQ rq;
        EXPECT_FALSE(ReadRQ(part, rq)) << cut;
    }
    const Bytes echo = LoadFixture("echoscu-rq.bin");
    // The two-byte value slides over every offset after the type and reserved bytes, so it hits
    // each length field squarely and also half overlapping its neighbours.
    for (std::size_t at = 2; at + 1 < echo.size(); ++at) {
        for (std::uint16_t value : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{0xFFFF}}) {
            Bytes bent = echo;
            PutU16(bent, at, value);
            AAssociateRQ rq;
            ReadRQ(bent, rq);  // any result; it must simply end
        }
    }
    Bytes huge = echo;
    PutU32(huge, 2, 0xFFFFFFFFu);
    AAssociateRQ rq;
    EXPECT_FALSE(ReadRQ(huge, rq));
    // A length of 10 cannot hold the 68 fixed bytes, so the request must be refused although the
    // bytes themselves are present.
    PutU32(huge, 2, 10);  // shorter than the fixed part
    EXPECT_FALSE(ReadRQ(huge, rq));
}

TEST(AAssociateRQ, OverlongUIDsAreCutAndReported) {
    AAssociateRQ rq;
    Propose(rq, std::string(70, '1').c_str(), {"1.2.840.10008.1.2"});
    // A UID has at most 64 characters, so the 70 given are cut to 64.
    EXPECT_EQ(rq.presentationContexts.First()->element.abstractSyntax.name.Length(), 64u);
    Bytes bytes = LoadFixture("echoscu-rq.bin");
    // Grow the abstract syntax by 60 characters: 77 in all, more than fit.
    const std::size_t abstractItem = 0x6B;
    ASSERT_EQ(bytes[abstractItem], 0x30);
    // The insertion point is the end of the UID text: 4 header bytes and 17 characters past the
    // start of the item.
    bytes.insert(bytes.begin() + abstractItem + 4 + 17, 60, '9');
    PutU16(bytes, abstractItem + 2, 77);
    // Every enclosing length grows by the same 60: the abstract syntax from 17 to 77, the context
    // item from 46 to 106 and the PDU from 205 to 265.
    PutU16(bytes, 0x63 + 2, static_cast<std::uint16_t>(0x2E + 60));  // the context item
    PutU32(bytes, 2, static_cast<std::uint32_t>(bytes.size() - 6));
    AAssociateRQ read;
    // The overlong UID makes the result false, but parsing goes on to the end, so the cut UID and
    // the items after it can still be checked.
    EXPECT_FALSE(ReadRQ(bytes, read));
    ASSERT_EQ(read.presentationContexts.Count(), 1u);
    EXPECT_EQ(read.presentationContexts.First()->element.abstractSyntax.name.Length(), 64u);
    EXPECT_EQ(read.userInformation.maximumLength.maximumLength, 16384u);  // still in step
}
