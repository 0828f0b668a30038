// The driver records byte for byte: fields written through the structs land
// at the interface's offsets (sizes and offsets are also checked at compile
// time in the header).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ScanAPI/ScanAPI.h"

namespace {

// Copies a record's raw memory, padding included, so the tests compare the layout itself and not
// the compiler's own field access. T has to be trivially copyable for the memcpy to be valid.
template <class T>
std::vector<uint8_t> bytesOf(const T& record) {
    std::vector<uint8_t> b(sizeof(T));
    std::memcpy(b.data(), &record, sizeof(T));
    return b;
}

// Reads a V back from any byte offset. memcpy is used because offsets such as 14 or 22 are not
// aligned for the type read there, so a pointer cast would be undefined. There is no bounds check:
// offset plus sizeof(V) must stay within bytes.
template <class V>
V at(const std::vector<uint8_t>& bytes, size_t offset) {
    V v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

}  // namespace

TEST(ScanAPIRecords, ScanPropertyFieldsLandAtTheirOffsets) {
    tagSCANAPI_SCAN_PROPERTY p;
    // Clears the fields the test never sets as well; the zeros expected at offsets 4 and 59 depend
    // on it.
    std::memset(&p, 0, sizeof p);
    p.inputSource.source = 3;
    p.imageType = 2;
    p.wBitsPerChannel = 16;
    p.dwXResolution = 600;
    p.dwYResolution = 601;
    p.area.origin.x = 0.25;
    p.area.origin.y = 0.5;
    p.area.extent.x = 8.5;
    p.area.extent.y = 11.75;
    p.area.unit = 1;
    p.byTrailing58 = 2;
    const auto b = bytesOf(p);
    EXPECT_EQ(at<int32_t>(b, 0), 3);
    EXPECT_EQ(at<uint32_t>(b, 4), 0u);
    EXPECT_EQ(at<int32_t>(b, 8), 2);
    EXPECT_EQ(at<uint16_t>(b, 12), 16);
    // The 16-bit field at 12 ends at 14 and the 32-bit resolution follows at once. Natural
    // alignment would move it to 16, so this check fails if the packing is lost. 600 and 601
    // differ so that swapped axes show up.
    EXPECT_EQ(at<uint32_t>(b, 14), 600u);
    EXPECT_EQ(at<uint32_t>(b, 18), 601u);
    // The area is four consecutive doubles, at 22, 30, 38 and 46, followed by its unit at 54. Each
    // value is different, so an exchanged origin and extent cannot pass.
    EXPECT_EQ(at<double>(b, 22), 0.25);
    EXPECT_EQ(at<double>(b, 30), 0.5);
    EXPECT_EQ(at<double>(b, 38), 8.5);
    EXPECT_EQ(at<double>(b, 46), 11.75);
    EXPECT_EQ(at<int32_t>(b, 54), 1);
    EXPECT_EQ(b[58], 2);
    EXPECT_EQ(b[59], 0);
}

TEST(ScanAPIRecords, StartScanStatusAndCapabilityOffsets) {
    tagSCANAPI_SCAN_PROPERTY property{};
    uint16_t toneMap[3] = {};
    tagSCANAPI_STARTSCAN s;
    std::memset(&s, 0, sizeof s);
    s.pScanProperty = &property;
    s.dwOption = SCANAPI_OPTION_PROGRAM_DEFAULT;
    s.pToneMap = toneMap;
    s.lReserved55 = 7;
    s.byReserved61 = 9;
    auto b = bytesOf(s);
    // These offsets assume 8-byte pointers: the first pointer fills bytes 0 to 7 and dwOption
    // starts at 8.
    EXPECT_EQ(at<void*>(b, 0), static_cast<void*>(&property));
    // 0x4051 is bits 0, 4, 6 and 14: 0x1 + 0x10 + 0x40 + 0x4000.
    EXPECT_EQ(at<uint32_t>(b, 8), 0x4051u);
    EXPECT_EQ(at<void*>(b, 28), static_cast<void*>(toneMap));
    EXPECT_EQ(at<int32_t>(b, 55), 7);
    EXPECT_EQ(b[61], 9);

    tagSCANAPI_STATUS st{};
    st.byRequest = SCANAPI_STATUS_REQUEST_BIT;
    st.dwPaper = 1;
    b = bytesOf(st);
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(at<uint32_t>(b, 17), 1u);

    tagSCANAPI_SOURCE_CAPABILITY c{};
    c.dwToneMapDepth = 12;
    c.dwOpticalResolution = 2400;
    c.dMaxWidth = 8.5;
    c.dMaxHeight = 11.7;
    c.dMaxHeightExtended = 30;
    b = bytesOf(c);
    EXPECT_EQ(at<uint32_t>(b, 5), 12u);
    EXPECT_EQ(at<uint32_t>(b, 45), 2400u);
    EXPECT_EQ(at<double>(b, 81), 8.5);
    EXPECT_EQ(at<double>(b, 89), 11.7);
    EXPECT_EQ(at<double>(b, 117), 30.0);

    tagSCANAPI_DEVICE_CAPABILITY d{};
    d.pSource[4] = &c;
    d.port.portType = 2;
    d.port.u.usb.wProduct = 0x1234;
    d.byReserved78 = -1;
    b = bytesOf(d);
    // Entry 4 of an array of 8-byte pointers at the start of the record lies at 4 * 8 = 32.
    EXPECT_EQ(at<void*>(b, 32), static_cast<void*>(&c));
    EXPECT_EQ(at<int32_t>(b, 68), 2);
    // portType takes bytes 68 to 71, so wProduct begins two bytes after it ends.
    EXPECT_EQ(at<uint16_t>(b, 74), 0x1234);
    EXPECT_EQ(static_cast<int8_t>(b[78]), -1);
}

TEST(ScanAPIRecords, OptionMasksCoverTheirBits) {
    // The last term is the value 2 in the field that starts at bit 13, which sets bit 14 alone.
    // The field's mask, checked below, is 0xE000, bits 13 to 15.
    EXPECT_EQ(SCANAPI_OPTION_PROGRAM_DEFAULT, (1u << 0) | (1u << 4) | (1u << 6) | (2u << 13));
    EXPECT_EQ(SCANAPI_OPTION_BOTTOM_UP, 1u << 2);
    EXPECT_EQ(SCANAPI_OPTION_OPEN_LENGTH, 1u << 16);
    EXPECT_EQ(SCANAPI_OPTION_MEMBER13_MASK, 0xE000u);
    EXPECT_EQ(SCANAPI_OPTION_MEMBER25_MASK, 0x0E000000u);
    EXPECT_EQ(SCANAPI_OPTION_MEMBER30_MASK, 0xC0000000u);
    // Bits 2, 3, 5, 7-12, 16, 17, 20 and 21; none of the program's own.
    EXPECT_EQ(SCANAPI_OPTION_PROGRAM_CLEARS, 0x00331FACu);
    // As the two masks share no bit, clearing one and setting the other gives the same word in
    // either order.
    EXPECT_EQ(SCANAPI_OPTION_PROGRAM_CLEARS & SCANAPI_OPTION_PROGRAM_DEFAULT, 0u);
}

TEST(ScanAPIStatus, EveryErrorCodeHasItsName) {
    const std::pair<int32_t, const char*> names[] = {
        {-100, "SCANAPI_RET_DRIVER_BUSY"},
        {-99, "SCANAPI_RET_DRIVER_MODULE_STALL"},
        {-98, "SCANAPI_RET_DRIVER_PAPER_JAM"},
        {-97, "SCANAPI_RET_DRIVER_PAPER_NOT_READY"},
        {-96, "SCANAPI_RET_DRIVER_BAD_FUNCTION"},
        {-95, "SCANAPI_RET_DRIVER_BAD_PARAMETER"},
        {-94, "SCANAPI_RET_DRIVER_BAD_SEQUENCE"},
        {-93, "SCANAPI_RET_DRIVER_DRIVER_VERSION_MISMATCH"},
        {-92, "SCANAPI_RET_DRIVER_RESOURCE_LACK"},
        {-91, "SCANAPI_RET_SCANNER_MALFUNCTION"},
        {-90, "SCANAPI_RET_SCANNER_NOT_FOUND"},
        {-89, "SCANAPI_RET_GENERAL_ERROR"},
        {-88, "SCANAPI_RET_SCANNER_NO_CALIBRATION_DATA"},
        {-87, "SCANAPI_RET_SCANNER_NOT_FOUND_SOURCE"},
        {-86, "SCANAPI_RET_SCANNER_LOCK"},
        {-85, "SCANAPI_RET_MULTIFEED_FAILED"},
        {-84, "SCANAPI_RET_MULTIFEED_ENCOUNTED"},
        {-83, "SCANAPI_RET_DRIVER_REGISTRY_ERROR"},
        {-82, "SCANAPI_RET_ADF_COVER_OPENED"},
        {-81, "SCANAPI_RET_ADF_ERROR_FEEDING"},
        {5, "SCANAPI_RET_PAPER_NOT_ON_DOCUMENT_TRAY"},
    };
    for (const auto& [code, name] : names) {
        // This must be an ASSERT: building a std::string from a null pointer on the next line
        // would be undefined.
        ASSERT_NE(SCANAPI_RetName(code), nullptr) << code;
        EXPECT_EQ(std::string(SCANAPI_RetName(code)), name);
    }
    // Codes without a name answer null. -101 and -80 lie just outside the named run from -100 to
    // -81, and 6 just past the lone positive code 5. INT32_MIN has no positive counterpart, so a
    // lookup that negates its argument would overflow on it.
    for (int32_t code : {0, 2, 6, -80, -101, 1, INT32_MIN}) EXPECT_EQ(SCANAPI_RetName(code), nullptr) << code;
}
