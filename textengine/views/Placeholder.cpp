// Keeps this module's library non-empty until its first real source lands; delete it then.
namespace {
[[maybe_unused]] constexpr int kPlaceholder = 0;
}
