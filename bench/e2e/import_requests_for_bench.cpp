// Writes the requests that korvane-cli import sends for a branch file, as the exchange puts them
// on the wire (UTF-16LE), one file each, and a curl config that posts them in order: the
// benchmark's bare client sends the very same requests to the stand-in that the import sends.
//   import_requests_for_bench BRANCH_FILE OUT_DIR BATCH PORT COMPANY
// The batches are the import's: the company check, then masters in requests of one type, then
// vouchers, at most BATCH objects (and 2 MiB of them) each.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/exportfile/branch_objects.h"
#include "core/import/import_run.h"
#include "core/platform/input_file.h"
#include "core/tally/import_request.h"
#include "text_encoding.h"

namespace {

using namespace korvane;

class RequestWriter {
public:
    RequestWriter(std::string dir, std::string port)
        : dir_(std::move(dir)), port_(std::move(port)) {
        config_.open(dir_ + "/requests.curl");
    }
    void Write(const std::string& envelopeUtf8) {
        char name[32];
        std::snprintf(name, sizeof name, "/request-%06zu.xml", ++count_);
        std::ofstream(dir_ + name, std::ios::binary)
            << standin::Encode(envelopeUtf8, standin::AnswerCharset::Utf16Le);
        if (count_ > 1) config_ << "next\n";
        config_ << "url = \"http://127.0.0.1:" << port_ << "\"\n"
                << "header = \"Content-Type: text/xml;charset=utf-16\"\n"
                << "header = \"Expect:\"\n"
                << "data-binary = \"@" << dir_ << name << "\"\n"
                << "output = \"/dev/null\"\n";
    }
    std::size_t Count() const { return count_; }

private:
    std::string dir_;
    std::string port_;
    std::ofstream config_;
    std::size_t count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: import_requests_for_bench BRANCH_FILE OUT_DIR BATCH PORT COMPANY\n");
        return 2;
    }
    const std::size_t batch = std::stoul(argv[3]);
    const std::string company = argv[5];
    InputFile file(argv[1]);
    const BranchFileSurvey survey = SurveyBranchFile(file);
    if (!survey.Importable()) {
        std::fprintf(stderr, "import_requests_for_bench: the file cannot be imported\n");
        return 1;
    }
    RequestWriter writer(argv[2], argv[4]);
    writer.Write(CompanyCheckEnvelope(company));
    for (const bool vouchers : {false, true}) {
        BranchObjectReader reader(file, survey.size, vouchers, 0);
        BranchObject next;
        bool more = reader.Next(next);
        while (more) {
            ImportEnvelope envelope(vouchers ? ImportDataReport::Vouchers
                                             : ImportDataReport::AllMasters,
                                    company);
            const std::string type = next.type;
            std::size_t objects = 0;
            std::size_t bytes = 0;
            while (more && next.type == type && objects < batch &&
                   (objects == 0 || bytes + next.RequestBytes() <= ImportBatchBytes)) {
                envelope.Add(next.wrapper.Pieces(), next.text);
                bytes += next.RequestBytes();
                ++objects;
                more = reader.Next(next);
            }
            writer.Write(envelope.Finish());
        }
    }
    std::printf("%zu\n", writer.Count());
    return 0;
}
