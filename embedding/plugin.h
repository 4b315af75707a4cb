#pragma once

namespace tramelo::embedding
{

// Base of every native plug-in a registrar owns; destroying the registrar
// destroys its plug-ins through this virtual destructor.
class Plugin
{
public:
    virtual ~Plugin() = default;
};

} // namespace tramelo::embedding
