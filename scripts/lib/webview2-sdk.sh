#!/usr/bin/env bash
# Restores, once per machine, the SDK of the Windows web view (the NuGet package
# Microsoft.Web.WebView2: its header and its loader) into a cache outside the clone, with the .NET
# SDK's own NuGet client. The folder is named after the package's version, so a second run finds
# it and does nothing; webview2-sdk beside it always points at the current one, and
# cmake/webview2.cmake reads that path. Only the Windows build needs it.
set -euo pipefail

version=1.0.2903.40
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tolvex
target=$cache/webview2-sdk-$version
current=$cache/webview2-sdk

fail() {
    echo "webview2-sdk: $*" >&2
    exit 1
}

if [ ! -f "$target/build/native/include/WebView2.h" ]; then
    command -v dotnet >/dev/null || fail "the .NET SDK's dotnet client is needed to fetch the web view's SDK from NuGet"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # A project that only downloads the package: PackageDownload takes it whatever the framework.
    cat >"$work/fetch.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" /></ItemGroup>
</Project>
PROJECT
    echo "webview2-sdk: fetching Microsoft.Web.WebView2 $version"
    DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 dotnet restore "$work/fetch.csproj" \
        --packages "$work/packages" -v quiet >"$work/restore.log" 2>&1 ||
        fail "dotnet restore failed: $(cat "$work/restore.log")"
    restored=$work/packages/microsoft.web.webview2/$version
    [ -f "$restored/build/native/include/WebView2.h" ] || fail "the package holds no build/native/include/WebView2.h"
    rm -rf "$target.part"
    mkdir -p "$cache"
    cp -r "$restored" "$target.part"
    mv "$target.part" "$target"
fi
ln -sfn "$target" "$current"
