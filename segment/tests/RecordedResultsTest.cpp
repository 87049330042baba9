// The field search gives bit for bit the results recorded from its earlier
// form (the interval search on full-resolution row and column tables, before
// the plate was read by blocks): on 400 seeded plates of every kind, size and
// pitch, six of the largest plates and the speed bench's plate, a digest of
// everything the other tests inspect (threshold, marker and hull rows, the
// four lines to the bit, the mask, the masked sum and count), with every set
// of sample loops the processor has.
#include "FieldMask.h"
#include "RandomPlates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace maskwell {
// GoogleTest finds this by argument-dependent lookup, so it must sit in the type's own namespace.
// Without it a parameter is printed as its raw bytes, pointer included, instead of as the name of
// its set.
void PrintTo(const NamedSampleLoops& set, std::ostream* os) { *os << set.name; }
}  // namespace maskwell

namespace {

// FNV-1a over everything the comparison looks at.
struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    // Takes one byte at a time, xor first and then the multiply, which wraps modulo 2^64 as
    // unsigned arithmetic does. The result depends on the order of the bytes as well as on their
    // values, and the recorded digests hold only for this start value, this multiplier and this
    // order.
    void Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // Hashes the object as it lies in memory, so the width of T and the byte order of the machine
    // are part of the digest. Pass scalars only: the padding bytes of a struct have no fixed value
    // and would make the digest vary between runs.
    template <typename T>
    void Value(const T& v) { Bytes(&v, sizeof v); }
};

// Runs one complete search on a new FieldMask, so nothing from an earlier plate can reach the
// digest. The order of the calls below is part of the recorded format: adding, dropping or
// swapping one changes all the recorded values at once.
std::uint64_t DigestOf(const randomplates::Plate& p, const maskwell::SampleLoops& loops) {
    const auto& img = p.image;
    maskwell::FieldMask field(loops);
    Digest d;
    // The outcome is hashed, not asserted, so a plate on which Compute returns false has a digest
    // too, and whatever the accessors give afterwards still goes into it. The cast makes it one
    // byte, 0 or 1.
    d.Value(static_cast<std::uint8_t>(
        field.Compute(img.pixels.data(), img.width, img.height, p.pixelsPerMm, p.flag)));
    d.Value(field.Threshold16());
    // The two ends go in one by one and without a row count; a missing or added row shows because
    // the stream of bytes gets shorter or longer.
    for (const auto& r : field.MarkerRows()) { d.Value(r.lo); d.Value(r.hi); }
    for (const auto& r : field.HullRows()) { d.Value(r.lo); d.Value(r.hi); }
    // The sides go in as left, right, top, bottom. Slope and offset are hashed even for a line
    // that is not valid, so the search must leave the same bits in those two fields in that case
    // as well.
    for (const auto* l : {&field.Lines().left, &field.Lines().right, &field.Lines().top, &field.Lines().bottom}) {
        d.Value(static_cast<std::uint8_t>(l->valid));
        d.Value(l->slope);
        d.Value(l->offset);
    }
    // The buffer starts as zeros, so a sample that Fill left alone would be hashed as 0.
    // SampleLoopsTest starts its buffer at 7 instead and so tells an unwritten sample from a
    // written 0.
    std::vector<std::uint16_t> mask(img.pixels.size());
    field.Fill(mask.data());
    // Two bytes for each sample of the plate: on the bench plate 4344 * 5256 = 22832064 samples,
    // or 45664128 bytes. This is by far the longest part of the digest.
    d.Bytes(mask.data(), mask.size() * sizeof(std::uint16_t));
    std::uint64_t sum = 0, count = 0;
    // Needs the search that Compute has done above. The totals are hashed as 64-bit values
    // whatever the size of the plate.
    field.Accumulate(sum, count);
    d.Value(sum);
    d.Value(count);
    return d.h;
}

// One set of sample loops per case; a set this processor lacks is skipped.
class RecordedResults : public ::testing::TestWithParam<maskwell::NamedSampleLoops> {
protected:
    // A skip raised in SetUp keeps the test body from running, which is what lets ExpectRecorded
    // dereference the loops pointer without a test of its own.
    void SetUp() override {
        if (GetParam().loops == nullptr) GTEST_SKIP() << "this processor lacks the " << GetParam().name << " loops";
    }
    // EXPECT rather than ASSERT, so the caller's loop goes on after a mismatch and one run lists
    // each plate that differs, with its kind and the set of loops. The digest tells that something
    // changed, not what; the literal comparison in SampleLoopsTest is the place to look for the
    // difference.
    void ExpectRecorded(const randomplates::Plate& p, std::uint64_t recorded) const {
        EXPECT_EQ(DigestOf(p, *GetParam().loops), recorded) << p.name << ", " << GetParam().name << " loops";
    }
};

// The index is the seed: entry 7 is the digest of Make(7). Entries must not be moved or removed
// from the middle, and a change to what Make draws for a seed makes its entry stale. One value
// serves all sets of loops, since they have to agree to the bit.
constexpr std::uint64_t kRandomPlates[] = {
    0x10f4f14bf0f6b2a3ull, 0xe0fed400d9b58079ull, 0xb63842e03f9ad913ull, 0x7ad0cb75cb7a5af2ull,
    0x6ac101bb57b0d5dcull, 0xd210118d9ad029a0ull, 0x7f34976e673d9c6bull, 0x32aa294e23af60fcull,
    0x02ec874aa3769c96ull, 0xd2ee9d08f2160bfaull, 0x3cf254f8eb75c630ull, 0xefc3d0d50d08a2f5ull,
    0x7ead61ef8f6e9b11ull, 0x6dce19fc2d3e4f7full, 0x7338adf21514e77full, 0xf399f6812b895f0bull,
    0xb8ca6ccd7beae1fbull, 0xaeba152738943f77ull, 0x07e88e7c973446f7ull, 0x13fbdcd30ea31487ull,
    0x235a65c32dd0c39dull, 0x6f7b5fe13c1aa4f0ull, 0xa99140a27e8cd2b9ull, 0x81f56554fea977f2ull,
    0xc923ec26394f9861ull, 0x8a1cf4d1e8244df4ull, 0x9ccb2b1bf58c5f63ull, 0xb9e40eae9b8cc593ull,
    0x6615d3335cc7b99cull, 0x46829c303d200798ull, 0x5ce68df3affb0350ull, 0xf6280b8bb54b0592ull,
    0xe39d13884ad835a3ull, 0x8485459c06da1849ull, 0xd24d02da0251436dull, 0x1697c63ecc69f010ull,
    0x328f4976bbec4efdull, 0xc584dfd95bec8716ull, 0xa3315dbe1ad7bf80ull, 0xe4ac1a7db6472dd1ull,
    0x8a69865737855a59ull, 0x2989670100b282bfull, 0xac98d9fe79de3dfcull, 0x9b29261a4a17697full,
    0x14e345361acbc0eeull, 0xed054b846f1784a2ull, 0x29c5bef24fd3747full, 0xd7ff45810dac3018ull,
    0xdf232e958152a28dull, 0x11c307c5d5dfb11dull, 0xf96e275af42d5b88ull, 0x5dddfeded25b8bc3ull,
    0x4fd1b2c5588fa37aull, 0x103be205b5d8cc63ull, 0x212275dd2c53d203ull, 0xc5bb890cd5073988ull,
    0x56b47be9fd60f97dull, 0x833c8940d9bdc494ull, 0x1720e43245070262ull, 0xdbc68e2ef2523bffull,
    0xc525888e663764d2ull, 0x0d25e3fd282681d8ull, 0x8e451eacba446de5ull, 0xe1ed9fa016265bd0ull,
    0xe085bcc3662cefc2ull, 0x4366d94229c7ce96ull, 0x7acbabf9ee4c60e0ull, 0xe5f66b1be93533d5ull,
    0x1e5355f0a2eed3c7ull, 0x1e37ed0d53840516ull, 0xdfc52ea5d5a356e6ull, 0xb8682e6335b9008dull,
    0x9926ebd0d6867609ull, 0x7b9f46beca1b2400ull, 0x7a85ea79a166c1d6ull, 0x0bbbc5eb04364904ull,
    0xd057af906db9556bull, 0x7f3835108104c67full, 0xbebc7d5fa3274a7dull, 0x43f36bf13d30ebc1ull,
    0x6f311db5277f84b3ull, 0x477d9e6aac773202ull, 0x5cfa625babb6e418ull, 0xabc576c6028ee346ull,
    0xfc2487897409fdebull, 0x137c4ec32647ce02ull, 0xfd6e5a455c838e55ull, 0x44fe8ed9eb984b7aull,
    0x285cf6f784bc21fcull, 0xce7648218beb9475ull, 0x3aa4fd7d6a48d8d8ull, 0xee44a11bf4f6d327ull,
    0xf9ff5de889e2860cull, 0x813f6b0e4867f6dfull, 0x4efd2d78f957d5ffull, 0x307fec4fc04bba37ull,
    0xecc0f3c26eb1793aull, 0x6a64e810ff647a02ull, 0x625f9cbc29e0c1ceull, 0x6c4cda6613b6e4e5ull,
    0xf65cfc5ded1d1696ull, 0xf382fd16a03d1000ull, 0xe14435e550506282ull, 0x76c01d625734aa04ull,
    0x66c59fa29109db35ull, 0x289d06553c119af8ull, 0xd88a1dcb3e6807a2ull, 0xa229e7974d7eab95ull,
    0x5ce39e01a598234eull, 0x0accc4fb4f477a0bull, 0x45d72ffc4309c900ull, 0x1526ee851f09f4faull,
    0xcdae95faddd27f95ull, 0x44480e9c51ccae16ull, 0x421b51b8049b6c6full, 0xd5f08a0522d1f230ull,
    0x29128e8d9283d2faull, 0xa2672545269caa32ull, 0x0c61a351747f6eecull, 0x0d52fd86adc3f0a7ull,
    0xb755d76de60d41b2ull, 0x26de03760a5befdfull, 0xec932437650f6a3full, 0x605d043ff75349a9ull,
    0x17ad053091a1c37full, 0x4772b2395ae48197ull, 0x02ca31fb885ca8b7ull, 0xc5e684d304f7221cull,
    0x3113183fceb05c74ull, 0x489bde296e71be86ull, 0xda0ff020db0d0febull, 0xc3635be6a3344531ull,
    0x28865c255a0ff4afull, 0x36ec35673273aa6aull, 0x782e830aca7cc63aull, 0x223ee19b88559615ull,
    0x747506015b70fb01ull, 0xc9de01de29cf8b9full, 0x5682f59f5ca1fc0aull, 0x7effdb1189ea4d97ull,
    0xc62dd119c77281dbull, 0x220c77bd7d408f0bull, 0x2bb518b5be858fb6ull, 0x0d4a0f2a6cb011c4ull,
    0x91f8920a39dd752bull, 0x2a63a84da5bcd9c5ull, 0x15c20eedf2e35726ull, 0xfc1938000748d5d4ull,
    0xd9e2db9affd38920ull, 0x194b0ee461992996ull, 0x48e58bbde84cc1f1ull, 0x8d5be00bd4964324ull,
    0x19d56b33f0a885baull, 0x2736bfab9e23fc72ull, 0xaf4cba0b569c5f49ull, 0xa4e8bb415d6770a3ull,
    0xec1af9889260d2aaull, 0x85572680a7127bc3ull, 0x56e257022ffd5deeull, 0xb335a57c7458e394ull,
    0xa32009a3d7151164ull, 0x625de0cf4d1e74aaull, 0x0e2aa627d469b97aull, 0x8f30dbe85b2c661eull,
    0xfd83b61e7fa8d15full, 0x8413aa91e94fab07ull, 0x0d6b4bb22d87a85cull, 0x7463d8772dd46ff3ull,
    0x00057d6cdb819373ull, 0x87a524d21a0549fbull, 0x72b0bb70df03f8a7ull, 0xdf1881e7f2970111ull,
    0x7b3076fca3a3a06bull, 0x90ddf85ff3ea5bd8ull, 0xc538db6ff11a21a3ull, 0x7007b7dca7fc94a1ull,
    0xa05c4b8ebe6f257bull, 0xaca6ae1e2280b735ull, 0x02f5fbf35fe07f57ull, 0xb44e9d4edc94cb5bull,
    0x85d15e3bacd4297bull, 0xac34197c35b4185aull, 0x1224d825fb225210ull, 0x28c7b10c4b18afc9ull,
    0x1eaeb5bb5e8fc474ull, 0x6880df104ffe01faull, 0x3ee5e418437c2608ull, 0x8f729076aea8bf15ull,
    0x5d2b096ec3db72e8ull, 0xe6098e3e53fbcf63ull, 0x3e63c730ad6d7109ull, 0x284032c1bae2c04bull,
    0xaf39b8c88e4d4675ull, 0xb1ef8fe371b7c58full, 0x3f4bfceca861a612ull, 0x09103fc33845941cull,
    0xdfd9141e57f95c39ull, 0x51cd0b3ad10d5d9aull, 0x8829a8ee570d759full, 0x005500832e69a3acull,
    0x56b391a130766010ull, 0x7b7ccea0add0b329ull, 0x06f06c6ac6928117ull, 0x23ceca1e8855a346ull,
    0x6110af1d6830deeeull, 0x7df7ad53b041e98aull, 0xcc23aeff42731cbfull, 0x1297ef30521f3badull,
    0x6444ef98cf727081ull, 0x43f4ff8bc11767b1ull, 0x5a3a17ca96a7a25aull, 0x7b7eba7134cce9ddull,
    0x240eae460136a0f8ull, 0x7d5c73ca95ab107cull, 0x8e17b169e4fbe22dull, 0x52752d84f0476d07ull,
    0xe57592bd20a7dc63ull, 0x87c236dc26c3ef8cull, 0x2ece374ffce68125ull, 0x09e61abeabf13b6full,
    0x512ee682aee41ba2ull, 0xdfd491f621ec6b18ull, 0xc6cd79f8593c136eull, 0x5fb5349ac457d6c7ull,
    0xdaaa3e68ef55ff79ull, 0xcda5ae5ef9c0dfd6ull, 0x4659a6d3b0f6ad52ull, 0xc56afbfb3bf8c8f1ull,
    0x84f42e7139d12eafull, 0xbf24994338fd2f8cull, 0xe9dbf35f96a8832eull, 0x3ea51119d49a16b2ull,
    0xb2f5e446ec2511feull, 0xa3758d9981cab03cull, 0x6ff0bdaf7f98e676ull, 0x0e72390b1459da63ull,
    0x8435b2dc978f51e9ull, 0x4deb9bb87f8c3021ull, 0x12ecd506af2ecd01ull, 0x633f068d571ba2c1ull,
    0x079d6c3645faf2eaull, 0xefbfa43b86618a92ull, 0xead3e1514ed7f55aull, 0xe6bda0c6f2b01ae9ull,
    0x1b9528998012f2c9ull, 0xbe769f544e17c83aull, 0x83fd3bea0e6c0fefull, 0x7cd22570c0095cb8ull,
    0xfc48cedeeceb33f0ull, 0xde754cb62a0692a4ull, 0x80c905ac12d6476eull, 0xa2e0e2437e5f6ef0ull,
    0xf132716cc4035b53ull, 0x6109a534dcc6d8c0ull, 0x1c4ecb5d85dc37e0ull, 0x282b99748d5d22d8ull,
    0x326e3e4732925011ull, 0x4a43ddc7bc58f0e4ull, 0x4e453089f4e1ee33ull, 0xcc967a3c856cb9ddull,
    0x9e5d07bf88bfe90cull, 0x47c1a6dffa7f059dull, 0x3580ee4b729f1456ull, 0x1c121e79ce536a55ull,
    0x47e7fe2dd33ae8b5ull, 0xa29c1183b5f654d2ull, 0xeb81c34c85da2940ull, 0x5fec1dbcec37ed86ull,
    0x555cfbaeae9daf8aull, 0x04da67ee4d0a060bull, 0x1b6ba4282de063cfull, 0x8e08a483ea8876f2ull,
    0xe48831aaf7630ff0ull, 0x4227c7f1765b23dcull, 0xe040f7bd08d131a4ull, 0x3cd0cd3a2202569cull,
    0x82928028111eaf85ull, 0x46f34a766181aa08ull, 0x79a61f84abcef3baull, 0x057e9221b410fc24ull,
    0x3ce50415e8cc09a8ull, 0x709473a5644f3df1ull, 0xcf06d4c9022ea34cull, 0x8ab598767c4b2900ull,
    0xeaef6a19425fff25ull, 0x11494d1f0448f6d4ull, 0x9d4b33580d779caaull, 0x828e52b8e2f87bdaull,
    0x13f0cf9aa3296154ull, 0x72eb399b2d9567a2ull, 0xf12b93cf71aa6ab1ull, 0x7e312a597579bc3bull,
    0x56cd13d4ec7c93e0ull, 0x79818cbfbd08f352ull, 0x25b9fbbbdce74f30ull, 0xa98b57f1674fe140ull,
    0x2c07fe9e72b1c914ull, 0x7e43de6bbda9f465ull, 0x10130eee2e9abcfdull, 0xf249394d6dd79c21ull,
    0xdf5871e6bd5a6028ull, 0xd8f992cc572e60d2ull, 0xd8bc3f4dcb65647dull, 0x6dffef3232527ad2ull,
    0x0fa161524b75c20eull, 0xdc2b13178eb891d4ull, 0xcd86b2a55ea9bceaull, 0xeb3ca0397e86af48ull,
    0x418fdf62ec8702a9ull, 0xe3b823b6269a8031ull, 0xca839cdd9778635full, 0x531390e44c6c7b19ull,
    0xca036794237fc926ull, 0x3d4a006bdb9290b0ull, 0x78b7ffe4f222db31ull, 0x2ef2a37b3141d5d7ull,
    0x9bd4a051699cfb5aull, 0x3472b3d1827765beull, 0x3879b4f684b53004ull, 0xe4ff3c93edc8550eull,
    0x7ed9f942a9962394ull, 0x5b84b23561b9b118ull, 0x3df8b9b7242f0b39ull, 0xe21867a99e7c585aull,
    0xfd943e75fb4a5693ull, 0xfef297bd6519f74aull, 0xe321573bcdf24c7dull, 0xf7de096d2b38cdd6ull,
    0x9eeca28252dd6531ull, 0x7c927fdcf437aab9ull, 0x0b0b48bd462524e5ull, 0x03b5d3586927a556ull,
    0x892a0fb0804b205bull, 0x97e4407fa9824a5eull, 0x7e26cd4c3dbecdb9ull, 0x4a220c29db7a56cfull,
    0x0783c28c581b7a75ull, 0x08298c1d5b56ce38ull, 0x3677f20ff5f913edull, 0x9cde86bae5c56e42ull,
    0x1baea15d3cb944afull, 0x6c917cc0f53b291dull, 0xbd2e7a7b6341e7f1ull, 0x04e967ae968ef169ull,
    0x04bd886a4c3fba11ull, 0x39ad92f86f74cd5eull, 0x8ec1ce45c797a996ull, 0xc8e3e84a94ca370bull,
    0xba419e427f771fe3ull, 0x62befa6737cc5f3aull, 0x1c696c6aef7206b1ull, 0xa24f15718e757052ull,
    0x31a764204114d592ull, 0x95cfe722dd4a9f44ull, 0x607f08412a221540ull, 0x696744dad48bca83ull,
    0xb4b2bb37c82080b6ull, 0x6a2c5537c2f549f0ull, 0x24969e7fc5b453a2ull, 0x0c818d6d82b0222bull,
    0x8fb818836ee1a740ull, 0xfe1acd3840a1db97ull, 0xcaccc8c53ba53076ull, 0x0cf762df50dff319ull,
    0x9483c6b18d658a7full, 0x8176ba2685828877ull, 0xdbc9cac9695964a6ull, 0x89be4a91f016403eull,
    0x6c43cd44ec3a3133ull, 0x66026a557fb30fbeull, 0x10d0fad28556dbd4ull, 0xa22c9e9bc8a7f78eull,
    0xbabd6e770bbbe747ull, 0x8083794299395e4bull, 0x3692f8291ada274aull, 0xe71d438b201f9e1aull,
    0xfdc9ca27e590c4d5ull, 0xd8df3be71fca7763ull, 0x4160cfceb3f273e3ull, 0x355cf5241c0e0f42ull,
    0x7817a5217afcded2ull, 0xa4ff9cd1d3d8e797ull, 0xee2c99a5f1c6a248ull, 0xaaf149bfd6842500ull,
    0xf87740ffeed0554cull, 0x6cd4eeeddbd94717ull, 0x5fb6df3cfefbc311ull, 0x5afb209fbcd4199full,
    0x42b957d573f0c029ull, 0x2e6624409625a81full, 0xf9c5594f4f4cc188ull, 0x86271114945c07c5ull,
    0x940986f243effaf3ull, 0x23cf5b699e3cbfddull, 0x17a144a3438c8899ull, 0xe26d7e3d8ec7570full,
    0xd4f57504019e8506ull, 0x84eecfb486218e4dull, 0xf483d05c41cae016ull, 0x25f4f9b6a7eb72d0ull,
};

// Indexed by seed like the table above, but for Make(seed, true). Seeds 0 to 5 occur in both
// tables with different digests, as the flag changes the plate that is made.
constexpr std::uint64_t kLargestPlates[] = {0x37871e0e46af00c1ull, 0xabfa811f913808f9ull, 0x0dae3b86d471cf59ull, 0x78dbe7897490122dull, 0xd09ee6774745e6f9ull, 0xa799944532056bf5ull};

// The table's length sets the number of seeds, so an entry added at the end is tested with no
// other change. Each plate is a temporary that lives until its digest is compared, so only one is
// held at a time.
TEST_P(RecordedResults, SeededPlates) {
    for (std::uint32_t seed = 0; seed < std::size(kRandomPlates); ++seed)
        ExpectRecorded(randomplates::Make(seed), kRandomPlates[seed]);
}

// Kept apart from the seeded plates, so that a failure or a long run on the big formats shows
// under its own test name.
TEST_P(RecordedResults, LargestPlates) {
    for (std::uint32_t seed = 0; seed < std::size(kLargestPlates); ++seed)
        ExpectRecorded(randomplates::Make(seed, true), kLargestPlates[seed]);
}

// The plate of bench/stitch_segment: 4344 x 5256 at 12 px/mm, flag set.
TEST_P(RecordedResults, BenchPlate) {
    // The corners run clockwise from the top left, with y growing downwards. The field is slightly
    // turned: its top side falls 60 rows over 3000 columns, a slope of 0.02, and its left side
    // moves 60 columns over 4040 rows, so the recorded lines are not simply level or upright.
    plates::FieldPlateSpec s;
    s.width = 4344;
    s.height = 5256;
    s.field[0] = {700, 600};
    s.field[1] = {3700, 660};
    s.field[2] = {3650, 4700};
    s.field[3] = {640, 4640};
    // The object lies wholly within the field, whose sides stay between columns 640 and 3700 and
    // rows 600 and 4700, so it touches none of the four sides the search looks for.
    s.objectX0 = 1200; s.objectX1 = 3000; s.objectY0 = 1200; s.objectY1 = 4000;
    s.fieldLevel = 20000.0;
    // Members of the spec that are not set here keep their defaults, so a new default in
    // SyntheticPlates can change this digest even though nothing in this test has changed.
    s.noise = 300;
    // The braces fill a Plate in the order of its members: image, pixelsPerMm, flag, name. A
    // member put between them would shift these values.
    ExpectRecorded({plates::MakeFieldPlate(s), 12, true, "the bench plate"}, 0x703923221a8ce8a8ull);
}

// Sets that the processor lacks are listed too and show up as skipped cases. The last argument
// puts the set's name into the test's name, so names must be unique and made of letters, digits or
// underscores, or GoogleTest refuses them.
INSTANTIATE_TEST_SUITE_P(Loops, RecordedResults, ::testing::ValuesIn(maskwell::AllSampleLoops()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
