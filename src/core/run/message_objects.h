#pragma once
// Counts the objects of an answer while the XML check parses it: the elements whose parent is
// a TALLYMESSAGE. An answer without any holds nothing to export.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text/xml_answer_check.h"

namespace korvane {

class MessageObjectCounter : public XmlElementWatcher {
public:
    void StartElement(std::string_view prefix, std::string_view localName) noexcept override {
        if (!messageOpen_.empty() && messageOpen_.back()) ++objects_;
        messageOpen_.push_back(prefix.empty() && localName == "TALLYMESSAGE");
    }
    void EndElement() noexcept override {
        if (!messageOpen_.empty()) messageOpen_.pop_back();
    }
    void Text(std::string_view) noexcept override {}

    std::uint64_t Objects() const { return objects_; }

private:
    std::vector<bool> messageOpen_;
    std::uint64_t objects_ = 0;
};

}  // namespace korvane
