// The run state's handle on the chain's generator, defined here where the generator is
// a complete type: the run state names it without including the sampler.
#include "sampler/ranlux.h"
#include "setup/state.h"

namespace zarpel {

GeneratorHandle::GeneratorHandle() : gen_(std::make_unique<Ranlux>()) {}
GeneratorHandle::~GeneratorHandle() = default;
GeneratorHandle::GeneratorHandle(const GeneratorHandle& other) : gen_(std::make_unique<Ranlux>(*other.gen_)) {}
GeneratorHandle& GeneratorHandle::operator=(const GeneratorHandle& other) {
  *gen_ = *other.gen_;
  return *this;
}

}  // namespace zarpel
