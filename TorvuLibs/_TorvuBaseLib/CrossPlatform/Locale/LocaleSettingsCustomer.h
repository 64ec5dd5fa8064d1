#pragma once

// A listener told of locale events by ZLocaleSettings.
class LocaleSettingsCustomer
{
public:
    virtual ~LocaleSettingsCustomer();
    virtual void OnLocaleNotification() = 0;
    virtual void OnLocaleChangeRequest() = 0;
};
