// Reading a settings file of 200,000 keys, in the XML form the program writes and in the binary
// form, beside the property-list library's own parse of the same bytes into its nodes (nothing
// checked, nothing converted; its XML reader looks every key up one by one, so it grows with the
// square of the keys). The aims: each form well under a second, the XML reading a fraction of
// the library's, the binary reading within a few times the library's bare parse. Peak memory of
// the XML reading is measured in a process of its own, against the size of the file.
#include <plist/plist.h>

#include <string>

#include "BenchSupport.h"
#include "Foundation/PropertyList.h"

namespace {

constexpr int kKeys = 200000;

// The dictionary as the program's settings look, in the XML form the program writes: keys of a
// few words, short strings, numbers and switches.
std::string xmlForm() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (int i = 0; i < kKeys; ++i) {
        xml += "\t<key>ScanUtility.Profile" + std::to_string((i * 7919) % kKeys) + "</key>\n\t";
        if (i % 3 == 0) xml += "<string>Value " + std::to_string(i) + "</string>\n";
        else if (i % 3 == 1) xml += "<integer>" + std::to_string(i) + "</integer>\n";
        else xml += i % 2 == 0 ? "<true/>\n" : "<false/>\n";
    }
    return xml + "</dict>\n</plist>\n";
}

// The binary form, written here: the library's own writer takes far longer than the reading.
std::string binaryForm(const PropertyList& root) {
    auto put = [](std::string& out, uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) out.push_back(char((value >> (8 * i)) & 0xFF));
    };
    auto count = [&put](std::string& out, uint8_t type, size_t n) {
        if (n < 15) {
            out.push_back(char(type << 4 | n));
        } else {
            out.push_back(char(type << 4 | 0xF));
            out.push_back(char(0x13));
            put(out, n, 8);
        }
    };
    const size_t objects = 1 + 2 * root.count();
    std::string out = "bplist00";
    std::vector<uint64_t> offsets(objects);
    offsets[0] = out.size();
    count(out, 0xD, root.count());
    for (size_t i = 0; i < root.count(); ++i) put(out, 1 + i, 4);
    for (size_t i = 0; i < root.count(); ++i) put(out, 1 + root.count() + i, 4);
    size_t index = 1;
    for (const auto& [key, value] : root.items()) {
        offsets[index++] = out.size();
        count(out, 0x5, key.size());
        out += key;
    }
    for (const auto& [key, value] : root.items()) {
        offsets[index++] = out.size();
        if (value.type() == PropertyList::Type::String) {
            count(out, 0x5, value.stringValue().size());
            out += value.stringValue();
        } else if (value.type() == PropertyList::Type::Boolean) {
            out.push_back(char(value.boolValue() ? 0x09 : 0x08));
        } else {
            out.push_back(char(0x13));
            put(out, uint64_t(value.integerValue()), 8);
        }
    }
    const uint64_t table = out.size();
    for (uint64_t offset : offsets) put(out, offset, 4);
    out.append(6, '\0');
    out.push_back(4);
    out.push_back(4);
    put(out, objects, 8);
    put(out, 0, 8);
    put(out, table, 8);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Runner runner(argc, argv, "plist_parse");
    const std::string xml = xmlForm();
    const auto root = PropertyList::fromBytes(xml);
    if (!root || root->count() != size_t(kKeys)) {
        runner.fail("the XML form did not read");
        return runner.finish();
    }
    const std::string binary = binaryForm(*root);
    const auto binaryBack = PropertyList::fromBytes(binary);
    if (!binaryBack || !(*binaryBack == *root)) runner.fail("the binary form did not read back");
    std::printf("plist_parse: %d keys, XML %.1f MB, binary %.1f MB\n", kKeys, xml.size() / 1e6, binary.size() / 1e6);

    runner.leg("XML form", [&] {
        if (!PropertyList::fromBytes(xml)) runner.fail("XML form unread");
    });
    runner.leg("binary form", [&] {
        if (!PropertyList::fromBytes(binary)) runner.fail("binary form unread");
    });
    runner.leg("library's bare XML parse", [&] {
        plist_t node = nullptr;
        plist_from_xml(xml.data(), uint32_t(xml.size()), &node);
        if (!node) runner.fail("the library did not parse the XML form");
        plist_free(node);
    });
    runner.leg("library's bare binary parse", [&] {
        plist_t node = nullptr;
        plist_from_bin(binary.data(), uint32_t(binary.size()), &node);
        if (!node) runner.fail("the library did not parse the binary form");
        plist_free(node);
    });
    const bench::Timings timings = runner.interleave();
    const double peak = runner.peakGrowth("XML form");
    runner.aim("XML form seconds", timings.medianSeconds("XML form"), 0.25);
    runner.aim("binary form seconds", timings.medianSeconds("binary form"), 0.25);
    runner.aim("XML form / library's bare XML parse", timings.ratio("XML form", "library's bare XML parse"), 0.25);
    runner.aim("binary form / library's bare binary parse", timings.ratio("binary form", "library's bare binary parse"), 4);
    runner.aim("XML form peak memory / file size", peak / double(xml.size()), 6);
    return runner.finish();
}
