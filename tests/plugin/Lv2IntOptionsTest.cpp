// The LV2 entry's rewriting of the host's options: an 8-byte atom:Int becomes a 4-byte one of the
// same value, everything else passes as the host gave it.

#include "plugin/Lv2IntOptions.h"

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
// Maps each distinct URI to a URID counted from 1 in order of first use, so no option type here is
// 0 except the terminating option's.
class TestUrids
{
public:
    LV2_URID map (const char* uri)
    {
        // emplace leaves an existing entry alone, so mapping the same URI twice returns the id it
        // got the first time.
        const auto inserted = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        return inserted.first->second;
    }

    // The lambda captures nothing, so it converts to the plain function pointer LV2_URID_Map
    // holds; the handle points at this object, which must outlive the feature.
    LV2_URID_Map feature{this, [] (LV2_URID_Map_Handle handle, const char* uri)
                         { return static_cast<TestUrids*> (handle)->map (uri); }};

private:
    std::map<std::string, LV2_URID> ids;
};

// Copies the first four bytes of the value, so the read does not depend on how the value is
// aligned.
int32_t int32At (const LV2_Options_Option& option)
{
    int32_t value = 0;
    std::memcpy (&value, option.value, sizeof (value));
    return value;
}

// hostValue is what the host stores in 8 bytes under atom:Int; readValue is the 4-byte value
// expected after rewriting.
struct WideIntCase
{
    const char* name;
    int64_t hostValue;
    int32_t readValue;
};

// GoogleTest calls this to name the parameter in failure messages.
void PrintTo (const WideIntCase& wide, std::ostream* out)
{
    *out << wide.name;
}

class Lv2IntOptionsWideInt : public ::testing::TestWithParam<WideIntCase>
{
};

TEST_P (Lv2IntOptionsWideInt, BecomesAFourByteIntOfTheSameValueAmongTheOthersUnchanged)
{
    TestUrids urids;
    const auto intType = urids.map (LV2_ATOM__Int);
    const auto longType = urids.map (LV2_ATOM__Long);
    const auto floatType = urids.map (LV2_ATOM__Float);

    // Stored unaligned, after a byte, as a host's packed buffer may hold it.
    unsigned char packed[1 + sizeof (int64_t)]{};
    const int64_t wide = GetParam().hostValue;
    // Writing at packed + 1 leaves the 8-byte value off its natural alignment.
    std::memcpy (packed + 1, &wide, sizeof (wide));
    const int32_t narrow = 1024;
    const int64_t longValue = 1LL << 40;
    const float rate = 44100.0f;
    // Only entry 1 is a wide atom:Int; entry 2 is 8 bytes but typed atom:Long, and entry 3 has a
    // resource context with subject 7, so both must come through untouched.
    const std::vector<LV2_Options_Option> hostOptions{
        {LV2_OPTIONS_INSTANCE, 0, 11, sizeof (int32_t), intType, &narrow},
        {LV2_OPTIONS_INSTANCE, 0, 12, sizeof (int64_t), intType, packed + 1},
        {LV2_OPTIONS_INSTANCE, 0, 13, sizeof (int64_t), longType, &longValue},
        {LV2_OPTIONS_RESOURCE, 7, 14, sizeof (float), floatType, &rate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    int otherData = 0;
    const LV2_Feature map{LV2_URID__map, &urids.feature};
    const LV2_Feature other{"urn:test:other", &otherData};
    // LV2_Feature::data is a non-const void*, hence the const_cast.
    const LV2_Feature options{LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (hostOptions.data())};
    // The options feature sits between two others so the checks below show it is replaced at its
    // own index.
    const LV2_Feature* hostFeatures[] = {&other, &options, &map, nullptr};

    const Lv2IntOptions passed (hostFeatures);
    const auto* const* features = passed.features();

    // The same features in the same order, the options' one replaced.
    ASSERT_NE (features, hostFeatures);
    EXPECT_EQ (features[0], &other);
    EXPECT_EQ (features[2], &map);
    EXPECT_EQ (features[3], nullptr);
    ASSERT_STREQ (features[1]->URI, LV2_OPTIONS__options);
    const auto* result = static_cast<const LV2_Options_Option*> (features[1]->data);

    for (size_t i = 0; i < hostOptions.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (result[i].context, hostOptions[i].context);
        EXPECT_EQ (result[i].subject, hostOptions[i].subject);
        EXPECT_EQ (result[i].key, hostOptions[i].key);
        EXPECT_EQ (result[i].type, hostOptions[i].type);
        // Entry 1's size and value are the ones rewritten, so only its other fields are compared
        // with the host's.
        if (i != 1)
        {
            EXPECT_EQ (result[i].size, hostOptions[i].size);
            EXPECT_EQ (result[i].value, hostOptions[i].value);
        }
    }
    EXPECT_EQ (result[1].size, sizeof (int32_t));
    // For AboveInt32, 2^40 + 5 reads as INT32_MAX rather than the low bits, which would give 5.
    EXPECT_EQ (int32At (result[1]), GetParam().readValue);
}

// Each case's name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P (
    Values, Lv2IntOptionsWideInt,
    ::testing::Values (WideIntCase{"BlockLength", 4096, 4096}, WideIntCase{"Negative", -3, -3},
                       WideIntCase{"AboveInt32", (1LL << 40) + 5, std::numeric_limits<int32_t>::max()},
                       WideIntCase{"BelowInt32", -(1LL << 40), std::numeric_limits<int32_t>::min()}),
    [] (const ::testing::TestParamInfo<WideIntCase>& param) { return std::string (param.param.name); });

TEST (Lv2IntOptions, PassesTheHostsFeaturesOnWhenNothingIsWide)
{
    TestUrids urids;
    const int32_t narrow = 512;
    const int64_t longValue = 512;
    const LV2_Options_Option hostOptions[] = {
        {LV2_OPTIONS_INSTANCE, 0, 11, sizeof (int32_t), urids.map (LV2_ATOM__Int), &narrow},
        {LV2_OPTIONS_INSTANCE, 0, 12, sizeof (int64_t), urids.map (LV2_ATOM__Long), &longValue},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    const LV2_Feature map{LV2_URID__map, &urids.feature};
    const LV2_Feature options{LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (hostOptions)};

    const LV2_Feature* withOptions[] = {&map, &options, nullptr};
    const LV2_Feature* withoutOptions[] = {&map, nullptr};
    const LV2_Feature* withoutMap[] = {&options, nullptr};
    // With no wide option, no options feature, or no map feature, the host's own array pointer
    // comes back.
    for (const auto* const* hostFeatures : {withOptions, withoutOptions, withoutMap})
        EXPECT_EQ (Lv2IntOptions (hostFeatures).features(), hostFeatures);
    // A null feature list gives a null result.
    EXPECT_EQ (Lv2IntOptions (nullptr).features(), nullptr);
}
} // namespace
