#pragma once
// Property lists that once crashed, aborted or exhausted memory when read as settings files:
// the fixtures of tests/fixtures/hostile (see its README) and nested documents made here.
// Header only, so that tests of every layer can use it.
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

struct HostilePlist {
  std::string name;
  std::string bytes;
};
// Test output names the input only.
inline void PrintTo(const HostilePlist& plist, std::ostream* out) { *out << plist.name; }

namespace hostile {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLORY_SOURCE_DIR_PATH) + "/tests/fixtures/hostile/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// An XML document nested `levels` arrays deep.
inline std::string deepXml(size_t levels) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (size_t i = 0; i < levels; ++i) xml += "<array>";
  for (size_t i = 0; i < levels; ++i) xml += "</array>";
  return xml + "</plist>";
}

// A binary document of `levels` arrays, each holding the next (the last one empty).
inline std::string deepBinary(uint32_t levels) {
  auto put = [](std::string& out, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(char((value >> (8 * i)) & 0xFF));
  };
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (uint32_t i = 0; i < levels; ++i) {
    offsets.push_back(out.size());
    if (i + 1 == levels) {
      out.push_back(char(0xA0));
    } else {
      out.push_back(char(0xA1));
      put(out, i + 1, 4);
    }
  }
  const uint64_t table = out.size();
  for (uint64_t offset : offsets) put(out, offset, 4);
  out.append(6, '\0');
  out.push_back(4);   // offset size
  out.push_back(4);   // reference size
  put(out, levels, 8);
  put(out, 0, 8);     // the root
  put(out, table, 8);
  return out;
}

}  // namespace hostile

// Every hostile input, named for the test output.
inline std::vector<HostilePlist> hostilePlists() {
  return {
      {"fuzz-assert-string", hostile::fixture("fuzz-assert-string.bplist")},
      {"fuzz-assert-key", hostile::fixture("fuzz-assert-key.bplist")},
      {"dag-2pow60", hostile::fixture("dag-2pow60.bplist")},
      {"deep-xml-20000", hostile::deepXml(20000)},
      {"deep-binary-20000", hostile::deepBinary(20000)},
  };
}
