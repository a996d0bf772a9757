// The VST3 module's main translation unit: the framework's wrapper, plus the brand word of the class
// identifiers. The wrapper fills words 0 to 2 ("DPF ", kind, unique id) and leaves the last one 0;
// its identifier arrays are file-scope in the wrapper source included here, so we complete them
// before any host can ask for them.
#include "DistrhoPluginMain.cpp"

namespace {

struct BrandIdWord {
    BrandIdWord() {
        constexpr uint32_t brand = d_cconst('B', 'r', 'n', 'k');
        DISTRHO_NAMESPACE::dpf_tuid_class[3] = brand;
        DISTRHO_NAMESPACE::dpf_tuid_component[3] = brand;
        DISTRHO_NAMESPACE::dpf_tuid_controller[3] = brand;
        DISTRHO_NAMESPACE::dpf_tuid_processor[3] = brand;
        DISTRHO_NAMESPACE::dpf_tuid_view[3] = brand;
    }
};

const BrandIdWord sBrandIdWord;

} // namespace
