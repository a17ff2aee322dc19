// The shared library is the static core linked whole; this unit only gives the target a source.
namespace gy {
[[maybe_unused]] static const int kExportAnchor = 0;
}
