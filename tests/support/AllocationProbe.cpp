// A module that the allocation guard's test loads at run time, as a host loads a plug-in bundle:
// its allocations go through whatever malloc and operator new the process's global scope offers.

#include <cstdlib>
#include <vector>

extern "C" __attribute__ ((visibility ("default"))) void probeAllocateWithMalloc (std::size_t bytes)
{
    void* volatile block = std::malloc (bytes); // volatile: the compiler may not elide the pair
    std::free (block);
}

extern "C" __attribute__ ((visibility ("default"))) void probeAllocateWithNew (std::size_t count)
{
    std::vector<int> values;
    values.reserve (count);
    values.push_back (1);
}
