/*
 * Turns the interface settings into JSON and back. Enumerations are stored by text through two
 * tables shared by both directions, while the unit settings are stored as numbers. Reading fills a
 * fresh record key by key and hands it over only once every key has been accepted.
 */
#include "gui_cfg.h"

#include <type_traits>

#include "tav_cfg.h"

namespace {
// Position is the enumeration's value: "N2" at index 2 is read as value 2. Keep the order in step
// with the enum.
const char *const carrier_texts[] = {"None", "CF4", "N2"};
const char *const mixture_texts[] = {"SF6", "SF6/CF4", "SF6/N2", "O2/N2", "MixtureTypesSize"};

template <class T>
void get_opt(const nlohmann::json &j, const char *key, T &out)
{
    auto it = j.find(key);
    if (it == j.end())
        return;
    // get_to() would cast unchecked, turning 300 into 44 for a uint8_t. bool counts as integral
    // too, so it is excluded by name.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
        out = TAV_CFG::whole_number<T>(*it, key);
    else
        it->get_to(out);
}

// The text of an enumeration's value; the first text for a value out of range.
template <class E, size_t N>
const char *text_of(const char *const (&texts)[N], E v)
{
    // The cast also catches negatives: -1 becomes a huge number and fails the test.
    return unsigned(v) < N ? texts[v] : texts[0];
}

// The value whose text is s; def for an unknown text.
template <class E, size_t N>
E value_of(const char *const (&texts)[N], const std::string &s, E def)
{
    for (unsigned i = 0; i < N; ++i)
        if (s == texts[i])
            return static_cast<E>(i);
    return def;
}

// An enumeration stored by its text; a missing key keeps out.
template <class E>
void get_opt_text(const nlohmann::json &j, const char *key, E &out, E (*from_text)(const std::string &))
{
    // A value that is not text throws here, whereas an unknown text falls back.
    if (j.contains(key))
        out = from_text(j.at(key).get<std::string>());
}
}  // namespace

const char *sf6_carrier_text(MODULE_COMMON::sf6_carrier_t c)
{
    return text_of(carrier_texts, c);
}

MODULE_COMMON::sf6_carrier_t sf6_carrier_from_text(const std::string &s)
{
    return value_of(carrier_texts, s, MODULE_COMMON::NONE);
}

const char *gas_mixture_text(ZUL_ENUMS::MixtureTypes m)
{
    return text_of(mixture_texts, m);
}

ZUL_ENUMS::MixtureTypes gas_mixture_from_text(const std::string &s)
{
    return value_of(mixture_texts, s, ZUL_ENUMS::SF6_MIX);
}

void to_json(nlohmann::json &j, const gui_cfg_t &c)
{
    j = nlohmann::json{
        {"md_name", c.md_name},
        {"md_location", c.md_location},
        {"auto_pumpback", c.auto_pumpback},
        {"sf6_carrier", sf6_carrier_text(c.sf6_carrier)},
        {"temp_units", c.temp_units},
        {"pressure_units", c.pressure_units},
        {"h2o_units", c.h2o_units},
        {"h2o_test_limit_units", c.h2o_test_limit_units},
        {"last_loaded_preset", c.last_loaded_preset},
        {"gas_mixture", gas_mixture_text(c.gas_mixture)},
    };
}

void from_json(const nlohmann::json &j, gui_cfg_t &c)
{
    // Keys missing from the file take the defaults of this new record, not what c held; a throw
    // leaves c untouched.
    gui_cfg_t r;
    // Lookups in an array or a number find nothing, so without this check such a file would pass
    // as all defaults.
    if (!j.is_object())
        throw nlohmann::json::type_error::create(302, "settings are not an object", &j);
    get_opt(j, "md_name", r.md_name);
    get_opt(j, "md_location", r.md_location);
    get_opt(j, "auto_pumpback", r.auto_pumpback);
    get_opt_text(j, "sf6_carrier", r.sf6_carrier, sf6_carrier_from_text);
    get_opt(j, "temp_units", r.temp_units);
    get_opt(j, "pressure_units", r.pressure_units);
    get_opt(j, "h2o_units", r.h2o_units);
    get_opt(j, "h2o_test_limit_units", r.h2o_test_limit_units);
    get_opt(j, "last_loaded_preset", r.last_loaded_preset);
    get_opt_text(j, "gas_mixture", r.gas_mixture, gas_mixture_from_text);
    c = r;
}
