#pragma once

namespace ZvLib
{
    /** Marks a component as the control of one processor parameter, so that the editor can tell
        a host which parameter a control belongs to. */
    class PluginParameterAssociated
    {
    public:
        virtual ~PluginParameterAssociated() = default;

        /** Index of the parameter in the processor's parameter list. */
        int parameterIndex = -1;
    };
}
