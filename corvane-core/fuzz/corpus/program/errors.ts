class MyError extends Error { constructor(m) { super(m) } } try { throw new MyError(String(fetch(1))) } catch (e) { log(e.message) } try { null.x } catch (e) { e instanceof TypeError }
