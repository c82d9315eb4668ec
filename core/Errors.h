// SPDX-License-Identifier: GPL-3.0-or-later
// The errors the streams and files raise: what() is the text the user sees. A file's error keeps the
// file's name and the system's reason apart as well.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
    // A file's error: what() names the file in full; the name as given and the system's reason
    // are kept apart for a caller that says which file in its own way.
    EStreamError(const std::string& message, std::string fileName, std::string reason)
        : Exception(message), fileName_(std::move(fileName)), reason_(std::move(reason))
    {
    }

    const std::string& FileName() const { return fileName_; }   // empty: no file's error
    const std::string& Reason() const { return reason_; }

private:
    std::string fileName_;
    std::string reason_;
};
class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
};
class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error") {}
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
