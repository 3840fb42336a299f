// Build settings, fixed when the page is built: CMake hands them to Vite as environment variables
// (CORVELLA_API_ORIGIN, CORVELLA_SITE_NAME and the project version), and Vite writes them into the bundle.

// The maker's HTTPS origin, without a trailing slash.
export const apiOrigin: string = import.meta.env.VITE_API_ORIGIN ?? '';

// The maker's site as users read it, e.g. in "Please active your subscription at …".
export const siteName: string = import.meta.env.VITE_SITE_NAME ?? '';

// The program's version (the project's version in CMakeLists.txt), shown in the settings sheet: the page
// carries it and does not ask the process.
export const appVersion: string = import.meta.env.VITE_APP_VERSION ?? '';
