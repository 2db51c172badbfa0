#pragma once

#include "ProductVersion.h"

/** The product's fixed texts, shared by the application object and the crash annotations. */
namespace ProductInfo
{
inline constexpr const char* name = "Quorvalen";
inline constexpr const char* version = ProductVersion::text;
inline constexpr const char* revision = ProductVersion::revision;

/** Identifies the product to the crash reporter (8-4-4-4-12 lower-case hexadecimal digits). */
inline constexpr const char* crashProductId = "5c0f3a1e-7b2d-4e9a-9f41-2d8c6b1e0a73";
} // namespace ProductInfo
