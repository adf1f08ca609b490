#pragma once

namespace ZvLib
{
    /** Marks a component as the control of one host parameter, so that the host can ask which
        parameter a control belongs to. */
    class PluginParameterAssociated
    {
    public:
        virtual ~PluginParameterAssociated() = default;

        /** The index of the parameter in the processor's parameter list. */
        int parameterIndex = -1;
    };
}
