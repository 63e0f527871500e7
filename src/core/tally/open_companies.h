#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/tally/tally_client.h"

namespace korvane {

// The companies open in a Tally, asked with a collection of Tally's own Company objects and their
// GUIDs. A company's GUID is the identity of its books however Tally is reached (by address, name
// or port), which the head office's import keys its journal by.

struct OpenCompany {
    std::string name;  // UTF-8, as Tally spells it
    std::string guid;  // empty when Tally gave none
    bool operator==(const OpenCompany&) const = default;
};

struct OpenCompaniesAnswer {
    TallyExchangeResult exchange;  // code TALLY_OK when Tally answered at all
    std::vector<OpenCompany> companies;
};

// The request, ready for the exchange.
extern const std::string OpenCompaniesEnvelope;

// Reads an answer (Windows-1252 text, as the exchange decodes it) leniently: every COMPANY element
// at any depth gives a company, its name from its NAME child (else its NAME attribute), its GUID
// from its GUID child. Companies without a name are left out; an answer that is not XML, or is one
// of Tally's error answers, gives none.
std::vector<OpenCompany> ReadOpenCompanies(std::string_view windows1252Answer);

// Asks Tally at the address and port for its open companies. An exchange that fails gives its
// result and no companies; so does an answer that lists none.
OpenCompaniesAnswer ListOpenCompanies(std::string_view serverAddress, std::int32_t port,
                                      const ExchangeLimits& limits = {});

}  // namespace korvane
