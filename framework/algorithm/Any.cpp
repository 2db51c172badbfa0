#include "framework/algorithm/Any.h"
#include "framework/algorithm/Optional.h"

namespace tenvar
{

bad_any_cast::~bad_any_cast() = default;
bad_optional_access::~bad_optional_access() = default;
any::Value::~Value() = default;

} // namespace tenvar
