// placeholder until this subsystem lands
namespace larkbox {}
