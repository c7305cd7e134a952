package e2ejetty;

import java.io.IOException;
import java.io.PrintWriter;
import javax.servlet.http.HttpServletRequest;
import javax.servlet.http.HttpServletResponse;
import org.eclipse.jetty.server.Request;
import org.eclipse.jetty.server.Server;
import org.eclipse.jetty.server.ServerConnector;
import org.eclipse.jetty.server.handler.AbstractHandler;
import org.eclipse.jetty.server.handler.StatisticsHandler;

/**
 * The web server of the end-to-end tests: embedded Jetty on 127.0.0.1 at the
 * port given as the first argument, listening after the seconds given as the
 * optional second one, as a server that loads a while before it serves.
 * GET / answers at once; GET /version answers with the system properties
 * web.version and web.note (set by a build's JVM options and by a .vmoptions
 * file), as a server tells its build apart; GET /slow answers in two halves two seconds apart,
 * so that a stop can arrive while it is in flight; GET /freeze makes every
 * later request hang, as a server whose threads are stuck, while the process
 * lives on. GET /fill fills the heap until the JVM runs out of memory; GET
 * /crash crashes the JVM through sun.misc.Unsafe, as a faulty native library
 * would. The stop line's System.exit runs the shutdown hook, which stops
 * the server gracefully: no new connections, the requests in flight finish
 * (up to the stop timeout), then the server ends.
 */
public final class WebServer {

    private static final long STOP_TIMEOUT_MILLISECONDS = 15_000;
    private static final long SLOW_ANSWER_MILLISECONDS = 2_000;

    private static volatile boolean frozen;
    // What /fill keeps, so that the collector cannot free it.
    private static final java.util.List<byte[]> FILLED = new java.util.ArrayList<>();

    public static void main(String[] args) throws Exception {
        final int port = Integer.parseInt(args[0]);
        if (args.length > 1) {
            System.out.println("loading for " + args[1] + " s");
            pause(Long.parseLong(args[1]) * 1000);
        }
        final Server server = new Server();
        final ServerConnector connector = new ServerConnector(server);
        connector.setHost("127.0.0.1");
        connector.setPort(port);
        server.addConnector(connector);
        // Counts the requests in flight, which is what a graceful stop waits for.
        final StatisticsHandler statistics = new StatisticsHandler();
        statistics.setHandler(new Answers());
        server.setHandler(statistics);
        server.setStopTimeout(STOP_TIMEOUT_MILLISECONDS);
        Runtime.getRuntime().addShutdownHook(new Thread(() -> stop(server, statistics), "web server stop"));
        server.start();
        System.out.println("extraction folder " + System.getProperty("runvo.tempDir"));
        System.out.println("listening on 127.0.0.1:" + port + ", version "
                + System.getProperty("web.version", "none"));
    }

    private static void stop(Server server, StatisticsHandler statistics) {
        System.out.println("stopping with " + statistics.getRequestsActive() + " requests in flight");
        try {
            server.stop();
        } catch (Exception e) {
            e.printStackTrace();
        }
        System.out.println("stopped after " + statistics.getRequests() + " requests");
    }

    private static final class Answers extends AbstractHandler {
        @Override
        public void handle(String target, Request baseRequest, HttpServletRequest request,
                HttpServletResponse response) throws IOException {
            baseRequest.setHandled(true);
            response.setContentType("text/plain; charset=utf-8");
            final PrintWriter body = response.getWriter();
            if (frozen) {
                System.out.println("a request hangs");
                pause(Long.MAX_VALUE);
            }
            switch (target) {
                case "/":
                    body.println("hello from the web server");
                    break;
                case "/version":
                    body.println(System.getProperty("web.version", "none") + " "
                            + System.getProperty("web.note", "no note"));
                    break;
                case "/slow":
                    System.out.println("slow request begins");
                    body.println("slow answer, first half");
                    response.flushBuffer();
                    pause(SLOW_ANSWER_MILLISECONDS);
                    body.println("slow answer, second half");
                    break;
                case "/freeze":
                    System.out.println("freezing");
                    frozen = true;
                    body.println("frozen");
                    break;
                case "/fill":
                    System.out.println("filling the heap");
                    while (true) {
                        FILLED.add(new byte[1024 * 1024]);
                    }
                case "/crash":
                    System.out.println("crashing the JVM");
                    System.out.flush();
                    crash();
                    break;
                default:
                    response.sendError(HttpServletResponse.SC_NOT_FOUND);
                    return;
            }
            // Complete before the handler returns: a graceful stop waits for the
            // handlers in flight, not for what Jetty writes after them (the last
            // chunk), and would otherwise close the connection under it.
            baseRequest.getResponse().closeOutput();
        }
    }

    private static void crash() {
        try {
            final java.lang.reflect.Field field = sun.misc.Unsafe.class.getDeclaredField("theUnsafe");
            field.setAccessible(true);
            ((sun.misc.Unsafe) field.get(null)).putAddress(0, 0);
        } catch (ReflectiveOperationException e) {
            throw new IllegalStateException(e);
        }
    }

    private static void pause(long milliseconds) throws IOException {
        try {
            Thread.sleep(milliseconds);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IOException("interrupted while answering", e);
        }
    }
}
