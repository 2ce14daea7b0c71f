// The application's bridge: every call returns a promise of the method's
// result map ({ok: true, ...} or {ok: false, error}).

export function call(method, arg = null) {
  if (!window.larkbox || typeof window.larkbox.call !== 'function') {
    return Promise.reject(new Error('The Larkbox application is not connected to this page.'));
  }
  return window.larkbox.call(method, arg);
}

// Calls the method and turns {ok: false, error} into a rejected promise.
export async function callOk(method, arg = null) {
  const result = await call(method, arg);
  if (result && result.ok === false) {
    const error = new Error(result.error || `${method} failed`);
    error.details = result.details || '';
    error.stopped = Boolean(result.stopped);
    throw error;
  }
  return result;
}
