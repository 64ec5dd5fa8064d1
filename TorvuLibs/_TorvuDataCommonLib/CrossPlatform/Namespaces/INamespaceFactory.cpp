/*
 * Holds the out-of-line virtual destructor of the abstract naming interface.
 */
#include "Namespaces/INamespaceFactory.h"

namespace Namespaces {

INamespaceFactory::~INamespaceFactory() = default;

} // namespace Namespaces
