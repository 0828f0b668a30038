#pragma once
// Joins PDF files of the OCR engine's plain form (objects written out one by one, a classic
// cross-reference table, no object streams) into one document, their pages in order, every
// object copied as it is (private to the framework). Any thread.
#include <string>
#include <vector>

class KTRPdfJoiner {
public:
    // Writes the pages of inputs, in order, as one PDF at output (a new file or one to replace).
    // false (*reason) when an input is of another form or a file cannot be read or written;
    // output is then left as it was or removed.
    static bool joinFiles(const std::vector<std::string>& inputs, const std::string& output, std::string* reason);
};
