#pragma once

namespace ZvLib
{
    /** The maker's addresses and the notice line shown in the about box. All web addresses are
        HTTPS; the update script answers "newUpdate" or "noUpdate". */
    namespace MakerInfo
    {
        inline constexpr const char* webAddress = "https://orvanel.com";
        inline constexpr const char* webAddressText = "orvanel.com";
        inline constexpr const char* updateScriptAddress = "https://orvanel.com/updates/check.php";
        inline constexpr const char* faqAddress = "https://orvanel.com/faq";
        inline constexpr const char* supportAddress = "support@orvanel.com";
        inline constexpr const char* noticeLine = "Copyright Orvanel. All rights reserved.";
    }
}
