// The saved-log reader of the touch interface: an accepted log gives rows and a
// CSV whose numbers are finite or "N/A", and a label save changes the labels only.
#include <QString>

#include "file_models.h"
#include "fuzz_check.h"
#include "log_record.h"

namespace {

bool finite_text(const QString &s)
{
    const QString l = s.toLower();
    return !l.contains(QLatin1String("nan")) && !l.contains(QLatin1String("inf"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const auto j = fuzz_json(data, size);
    if (!j)
        return 0;
    zul_logs::test_results_t rec;
    try {
        zul_logs::read_test_log(*j, rec);
    } catch (const nlohmann::json::exception &) {
        return 0;  // refused: the screens show an empty record
    }
    for (int h2o = 0; h2o < 3; ++h2o)
        for (int temp = 0; temp < 3; ++temp) {
            const QVariantList rows = logModel_t::rows_of(rec, log_units_t{h2o, temp});
            for (const QVariant &v : rows) {
                const auto r = v.value<log_module_data_t>();
                FUZZ_CHECK(finite_text(r.reading) && finite_text(r.rsn) && finite_text(r.err));
                FUZZ_CHECK(r.runstate == QLatin1String("pass") || r.runstate == QLatin1String("fail"));
            }
        }
    FUZZ_CHECK(finite_text(log_csv(rec, QStringLiteral("fuzz.log"))));

    // A label save of an accepted log keeps every other key as it was and reads back.
    nlohmann::json labelled;
    try {
        labelled = zul_logs::with_labels(*j, "ann", "bay, 4", "notes \"x\"");
    } catch (const nlohmann::json::exception &) {
        std::abort();  // an accepted log always takes labels
    }
    FUZZ_CHECK(labelled.size() == j->size() + (j->contains("Metadata") ? 0 : 1));
    for (auto it = j->begin(); it != j->end(); ++it) {
        if (it.key() != "Metadata") {
            FUZZ_CHECK(labelled.at(it.key()) == it.value());
            continue;
        }
        if (!it.value().is_object())
            continue;
        for (auto m = it.value().begin(); m != it.value().end(); ++m)
            if (m.key() != "user" && m.key() != "location" && m.key() != "notes")
                FUZZ_CHECK(labelled["Metadata"].at(m.key()) == m.value());
    }
    const std::string text = zul_logs::log_text(labelled);
    const auto again = fuzz_json(reinterpret_cast<const unsigned char *>(text.data()), text.size());
    FUZZ_CHECK(again.has_value());
    zul_logs::test_results_t reread;
    try {
        zul_logs::read_test_log(*again, reread);
    } catch (const nlohmann::json::exception &e) {
        std::fprintf(stderr, "labelled log refused: %s\n", e.what());
        std::abort();
    }
    FUZZ_CHECK(reread.metadata.user == "ann" && reread.metadata.location == "bay, 4");
    FUZZ_CHECK(reread.start_time == rec.start_time && reread.metadata.h2o_units == rec.metadata.h2o_units);
    return 0;
}
