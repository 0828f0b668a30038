/*
 * Joins several PDF files into one by copying their objects under new numbers, leaving stream
 * bytes untouched. For each input, readDocument finds the cross-reference table from the end of
 * the file, loads the listed objects through readObject and collects the page numbers; joinFiles
 * then maps old numbers to new ones, has renumber rewrite the references and sends the result
 * through Output. Output's running byte count supplies the offsets for the final table, so an
 * offset must be noted just before its object is written. The new catalog and page tree come last,
 * once the pages are known.
 */
#include "KTRPdfJoiner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "Foundation/FileManager.h"

namespace {

struct PdfObject {
    long number = 0;
    std::string dictionary;   // the text between "obj" and "stream" or "endobj"
    std::string stream;       // the stream's bytes, when it has one
    bool hasStream = false;
};

// catalog, pages, info and kids hold object numbers, not positions in objects. 0 can stand for
// "none" because PDF reserves object 0 for the head of the free list.
struct PdfDocument {
    std::vector<PdfObject> objects;
    long catalog = 0;
    long pages = 0;
    long info = 0;
    long highest = 0;
    std::vector<long> kids;   // the page objects, in order
};

// The key goes into the pattern unescaped, so it must hold no regex characters. Only generation 0
// matches: "/Root 5 0 R" gives 5, "/Root 5 1 R" gives nothing.
std::optional<long> referenceAfter(const std::string& text, const std::string& key) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(key + "\\s+(\\d+)\\s+0\\s+R"))) return std::nullopt;
    return std::stol(match[1]);
}

// The lookahead keeps "Page" from matching "/Type /Pages", which would let a page tree node pass
// for a page.
bool hasType(const std::string& dictionary, const std::string& type) {
    return std::regex_search(dictionary, std::regex("/Type\\s*/" + type + "(?![A-Za-z])"));
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// The object written at offset, numbered number.
bool readObject(const std::string& data, size_t offset, long number, PdfObject& object) {
    static const std::regex header("^(\\d+)\\s+0\\s+obj");
    if (offset >= data.size()) return false;
    std::smatch match;
    // The match keeps iterators into head, so head has to be a named string that outlives it.
    const std::string head = data.substr(offset, 64);
    if (!std::regex_search(head, match, header) || std::stol(match[1]) != number) return false;
    const size_t body = offset + size_t(match.length(0));
    // This may be an "endobj" inside the stream's own bytes. That does no harm, as end only tells
    // whether "stream" comes first; the stream's extent is taken from /Length.
    const size_t end = data.find("endobj", body);
    if (end == std::string::npos) return false;
    size_t keyword = data.find("stream", body);
    // A real keyword follows white space or the ">>" of the dictionary. Other hits, such as the
    // tail of "endstream" or of a longer name, are stepped over.
    while (keyword != std::string::npos && keyword < end && !isSpace(data[keyword - 1]) && data[keyword - 1] != '>')
        keyword = data.find("stream", keyword + 6);
    object.number = number;
    if (keyword == std::string::npos || keyword > end) {
        object.dictionary = data.substr(body, end - body);
        return true;
    }
    object.dictionary = data.substr(body, keyword - body);
    std::smatch length;
    // The length must be a direct number. "/Length 12 0 R" fills the second group and is refused,
    // because 12 would then be an object number and not a byte count.
    if (!std::regex_search(object.dictionary, length, std::regex("/Length\\s+(\\d+)(\\s+\\d+\\s+R)?")) ||
        length[2].matched)
        return false;
    size_t start = keyword + 6;
    if (data.compare(start, 2, "\r\n") == 0) start += 2;
    else if (start < data.size() && data[start] == '\n') start += 1;
    else return false;
    const size_t size = std::stoul(length[1]);
    if (start + size > data.size()) return false;
    // Landing on "endstream" after optional white space confirms that /Length was right before the
    // bytes are accepted.
    size_t after = start + size;
    while (after < data.size() && isSpace(data[after])) ++after;
    if (data.compare(after, 9, "endstream") != 0) return false;
    object.stream = data.substr(start, size);
    object.hasStream = true;
    return true;
}

bool readDocument(const std::string& data, PdfDocument& document) {
    // The last "startxref" counts, as updates are appended to a PDF. Only the table it points to
    // is read; a /Prev link to an older one is not followed.
    const size_t startxref = data.rfind("startxref");
    if (startxref == std::string::npos) return false;
    std::istringstream tail(data.substr(startxref + 9, 32));
    size_t xref = 0;
    if (!(tail >> xref) || data.compare(xref, 4, "xref") != 0) return false;
    const size_t trailer = data.find("trailer", xref);
    if (trailer == std::string::npos) return false;

    // The classic table: subsections of "first count", then "offset generation n|f" each.
    std::istringstream table(data.substr(xref + 4, trailer - xref - 4));
    std::vector<std::pair<long, size_t>> used;
    long first = 0, count = 0;
    // A subsection "3 2" followed by two entries describes objects 3 and 4. Free entries are
    // parsed too, to stay in step, but not kept.
    while (table >> first >> count) {
        for (long k = 0; k < count; ++k) {
            size_t offset = 0;
            long generation = 0;
            std::string kind;
            if (!(table >> offset >> generation >> kind)) return false;
            if (kind == "n") used.emplace_back(first + k, offset);
        }
    }
    const std::string trailerText = data.substr(trailer, startxref - trailer);
    const auto catalog = referenceAfter(trailerText, "/Root");
    if (!catalog || used.empty()) return false;
    document.catalog = *catalog;
    document.info = referenceAfter(trailerText, "/Info").value_or(0);

    // Maps an object's number to its position in document.objects, not to its file offset.
    std::map<long, size_t> index;
    for (const auto& [number, offset] : used) {
        PdfObject object;
        if (!readObject(data, offset, number, object)) return false;
        index[number] = document.objects.size();
        document.highest = std::max(document.highest, number);
        document.objects.push_back(std::move(object));
    }
    const auto catalogAt = index.find(document.catalog);
    if (catalogAt == index.end() || !hasType(document.objects[catalogAt->second].dictionary, "Catalog")) return false;
    const auto pages = referenceAfter(document.objects[catalogAt->second].dictionary, "/Pages");
    const auto pagesAt = pages ? index.find(*pages) : index.end();
    if (pagesAt == index.end() || !hasType(document.objects[pagesAt->second].dictionary, "Pages")) return false;
    document.pages = *pages;
    std::smatch kids;
    const std::string& pagesText = document.objects[pagesAt->second].dictionary;
    if (!std::regex_search(pagesText, kids, std::regex("/Kids\\s*\\[([^\\]]*)\\]"))) return false;
    const std::string list = kids[1];
    static const std::regex reference("(\\d+)\\s+0\\s+R");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), reference); it != std::sregex_iterator(); ++it) {
        const long kid = std::stol((*it)[1]);
        const auto kidAt = index.find(kid);
        // The kids must be pages themselves, so a page tree with intermediate nodes is refused
        // instead of losing pages.
        if (kidAt == index.end() || !hasType(document.objects[kidAt->second].dictionary, "Page")) return false;
        document.kids.push_back(kid);
    }
    return !document.kids.empty();
}

// The text with every reference "n 0 R" numbered anew; false when one has no new number.
bool renumber(const std::string& text, const std::map<long, long>& numbers, std::string& out) {
    static const std::regex reference("(\\d+)(\\s+)(\\d+)(\\s+)R(?![A-Za-z0-9])");
    out.clear();
    auto last = text.cbegin();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it) {
        const auto found = numbers.find(std::stol((*it)[1]));
        if (found == numbers.end()) return false;
        out.append(last, (*it)[0].first);
        out += std::to_string(found->second) + (*it)[2].str() + (*it)[3].str() + (*it)[4].str() + "R";
        last = (*it)[0].second;
    }
    out.append(last, text.cend());
    return true;
}

// Writes to a file and counts the bytes, so objects know their offsets.
class Output {
public:
    explicit Output(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
        // A failed open is only remembered here; write then does nothing and close reports it.
        if (!file_) error_ = errno;
    }
    ~Output() {
        if (file_) std::fclose(file_);
    }
    void write(const std::string& text) {
        if (!file_ || error_) return;
        // The fallback to EIO keeps error_ nonzero after a short write that left errno at 0, so
        // close cannot report success.
        if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) error_ = errno ? errno : EIO;
        written_ += text.size();
    }
    bool close() {
        // Buffered bytes may reach the disk only now, so a full disk can first show here. Clearing
        // file_ afterwards stops the destructor from closing it twice.
        if (file_ && std::fclose(file_) != 0 && !error_) error_ = errno;
        file_ = nullptr;
        return error_ == 0;
    }
    size_t written() const { return written_; }
    int error() const { return error_; }

private:
    std::FILE* file_;
    size_t written_ = 0;
    int error_ = 0;
};

}  // namespace

bool KTRPdfJoiner::joinFiles(const std::vector<std::string>& inputs, const std::string& output, std::string* reason) {
    auto fail = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    if (inputs.empty()) return fail("no pages to join");
    // Objects 1 and 2 are the new catalog and page tree; each input's objects follow, numbered
    // after the ones before (its own catalog, page tree and information are left out).
    std::map<long, size_t> offsets;
    std::vector<long> kids;
    Output out(output);
    // The comment line of bytes above 127 marks the file as binary for transfer tools. Both lines
    // take 15 bytes, so the first object starts at offset 15.
    out.write("%PDF-1.5\n%\xDE\xAD\xBE\xEB\n");
    // Old number n becomes base + n. With base 2 and a highest number of 7, the first input fills
    // 3 to 9; base then becomes 9 and the next input starts at 10.
    long base = 2;
    for (const auto& input : inputs) {
        const std::optional<std::string> data = NSFileManager::contentsAtPath(input);
        if (!data) return fail(input + " could not be read");
        PdfDocument document;
        if (!readDocument(*data, document)) return fail(input + " is not a PDF of the form joined here");
        std::map<long, long> numbers;
        // The catalog and information objects get no new number, so a reference to either from a
        // copied object makes renumber fail.
        for (const auto& object : document.objects)
            if (object.number != document.catalog && object.number != document.info) numbers[object.number] = base + object.number;
        // Replaces the number just given to the old page tree, so each page's /Parent leads to the
        // new tree, object 2.
        numbers[document.pages] = 2;
        for (const long kid : document.kids) kids.push_back(numbers[kid]);
        std::string dictionary;
        for (const auto& object : document.objects) {
            if (object.number == document.catalog || object.number == document.pages || object.number == document.info)
                continue;
            if (!renumber(object.dictionary, numbers, dictionary)) return fail(input + " refers to an object it lacks");
            const long number = numbers[object.number];
            offsets[number] = out.written();
            // No separator is needed after "obj": the dictionary text still starts with whatever
            // followed that word in the input.
            out.write(std::to_string(number) + " 0 obj" + dictionary);
            // /Length stays true because the stream has the same bytes; the newline before
            // "endstream" lies outside the counted data.
            if (object.hasStream) out.write("stream\n" + object.stream + "\nendstream\n");
            out.write("endobj\n");
        }
        base += document.highest;
    }
    offsets[1] = out.written();
    out.write("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    offsets[2] = out.written();
    std::string list;
    for (const long kid : kids) list += std::to_string(kid) + " 0 R ";
    out.write("2 0 obj\n<< /Type /Pages /Kids [ " + list + "] /Count " + std::to_string(kids.size()) + " >>\nendobj\n");

    // /Size is the highest number plus one. The map is ordered, so its last key is the highest.
    const long size = offsets.rbegin()->first + 1;
    const size_t xref = out.written();
    std::string table = "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    char entry[32];
    for (long number = 1; number < size; ++number) {
        // Numbers of left-out objects and gaps in the inputs get free entries, since the single
        // subsection must cover all numbers from 0. Each entry is exactly 20 bytes, which is why a
        // space precedes the newline.
        const auto found = offsets.find(number);
        if (found == offsets.end()) std::snprintf(entry, sizeof entry, "0000000000 00000 f \n");
        else std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", found->second);
        table += entry;
    }
    out.write(table);
    out.write("trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
              "\n%%EOF\n");
    if (!out.close()) return fail(std::string("the joined PDF could not be written: ") + std::strerror(out.error()));
    return true;
}
